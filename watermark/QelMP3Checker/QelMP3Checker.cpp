// The four exports over one MP3Checker per handle.
#include "watermark/QelMP3Checker/QelMP3Checker.h"

#include "watermark/QelMP3Checker/MP3Checker.h"

#include <new>

namespace {
// A null slot address and a slot holding 0 both give nullptr. Other values are taken as a checker
// pointer, so the slot must come from Initialize.
qelmp3::MP3Checker* CheckerOf(MP3CheckerHandle* handle)
{
    return handle ? reinterpret_cast<qelmp3::MP3Checker*>(*handle) : nullptr;
}
}  // namespace

extern "C" std::int32_t Initialize(MP3CheckerHandle* handle)
{
    if (!handle) return MP3CheckStatus::NullPointer;
    // The nothrow form turns a failed allocation into a status, so no exception crosses the C
    // interface, and the slot is then left untouched.
    auto* checker = new (std::nothrow) qelmp3::MP3Checker();
    if (!checker) return MP3CheckStatus::OutOfMemory;
    *handle = reinterpret_cast<MP3CheckerHandle>(checker);
    return MP3CheckStatus::Success;
}

extern "C" std::int32_t IsValidMP3File(MP3CheckerHandle* handle, const char* path, std::int32_t* valid)
{
    qelmp3::MP3Checker* checker = CheckerOf(handle);
    if (!checker) return MP3CheckStatus::NullPointer;
    // Clearing comes first so that text from an earlier check can't hide the code set below.
    checker->ClearError();
    if (!path || !valid) {
        checker->SetLastError(MP3CheckStatus::NullPointer);
        return MP3CheckStatus::NullPointer;
    }
    return checker->Check(path, *valid);
}

// The text points into the checker's own buffer: don't free it, and copy it before the next check
// or Uninitialize.
extern "C" std::int32_t GetMP3LastError(MP3CheckerHandle* handle, std::int32_t* code, char** text)
{
    qelmp3::MP3Checker* checker = CheckerOf(handle);
    if (!checker || !code || !text) return MP3CheckStatus::NullPointer;
    *code = checker->lastError();
    *text = checker->Message();
    return MP3CheckStatus::Success;
}

// Zeroing the slot makes a second call return NullPointer instead of deleting twice.
extern "C" std::int32_t Uninitialize(MP3CheckerHandle* handle)
{
    qelmp3::MP3Checker* checker = CheckerOf(handle);
    if (!checker) return MP3CheckStatus::NullPointer;
    delete checker;
    *handle = 0;
    return MP3CheckStatus::Success;
}
