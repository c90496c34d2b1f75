/*
 * Reads an audio file's format, stream and duration values through libmediainfo, which is bound at
 * run time. Library() fills one table of function pointers per process, and GetAudioFileProperties
 * uses it to create a handle for each call. Feed pushes the file's bytes into that handle and
 * finalizes it; only then are values asked for by name, as text. The handle is destroyed before
 * the duration is split into larger units.
 */
#include "download/processing/AudioFileProperties.h"

#include "core/log/Log.h"
#include "platform/fs/FileIo.h"
#include "platform/text/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

// The library's wide-character C interface. The file's bytes are fed to it
// through its buffer functions, so any file name opens whatever the process
// locale is (the library's own opening goes through the locale's encoding).
using NewFn = void* (*)();
using InitFn = std::size_t (*)(void*, std::uint64_t, std::uint64_t);
using ContinueFn = std::size_t (*)(void*, const std::uint8_t*, std::size_t);
using GoToFn = std::uint64_t (*)(void*);
using FinalizeFn = std::size_t (*)(void*);
using GetFn = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);
using CloseFn = void (*)(void*);
using DeleteFn = void (*)(void*);

constexpr std::size_t kFinished = 0x08;  // bit of Open_Buffer_Continue's result
constexpr std::size_t kReadBlock = 64 * 1024;
// These must equal the stream and info kinds of the library's own enumerations, because its C
// interface takes them as plain ints.
constexpr int kStreamGeneral = 0;
constexpr int kStreamAudio = 2;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

// The pointers may be used only when `loaded` is true; a binding that fails midway leaves some of
// them set.
struct MediaInfoLibrary {
    NewFn create = nullptr;
    InitFn init = nullptr;
    ContinueFn feed = nullptr;
    GoToFn seekWanted = nullptr;
    FinalizeFn finalize = nullptr;
    GetFn get = nullptr;
    CloseFn close = nullptr;
    DeleteFn destroy = nullptr;
    bool loaded = false;
};

// The cast is unchecked: `Fn` has to match the exported function's real signature, and a mismatch
// would show only when it is called.
template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

const MediaInfoLibrary& Library()
{
    static MediaInfoLibrary library;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is filled. A failure is final too: it is
    // logged once and loading is not tried again in this process.
    std::call_once(once, [] {
        // The handle is never closed, so the pointers stay valid until the process ends. RTLD_NOW
        // makes an unresolved symbol fail here instead of in a later call.
        void* handle = dlopen("libmediainfo.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle || !Bind(handle, "MediaInfo_New", library.create) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Init", library.init) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Continue", library.feed) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Continue_GoTo_Get", library.seekWanted) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Finalize", library.finalize) ||
            !Bind(handle, "MediaInfo_Get", library.get) || !Bind(handle, "MediaInfo_Close", library.close) ||
            !Bind(handle, "MediaInfo_Delete", library.destroy)) {
            WriteLogError("MediaInfo: libmediainfo.so.0 cannot be loaded", PLENK_LOCATION("AudioFileProperties"));
            return;
        }
        library.loaded = true;
    });
    return library;
}

// A parameter name (ASCII) as the library's wchar_t text.
std::wstring Wide(const char* name) { return std::wstring(name, name + std::char_traits<char>::length(name)); }

// Hands the file to the library block by block, seeking where it asks to.
bool Feed(const MediaInfoLibrary& library, void* handle, const std::string& path)
{
    platform::InputFile file(path);
    struct stat st {};
    if (file.fd() < 0 || fstat(file.fd(), &st) != 0) return false;
    auto size = static_cast<std::uint64_t>(st.st_size);
    library.init(handle, size, 0);
    std::vector<std::uint8_t> block(kReadBlock);
    for (;;) {
        ssize_t n = platform::ReadSome(file.fd(), block.data(), block.size());
        if (n < 0) return false;
        // The block is fed before `n` is tested, so at the end of the file the library still gets
        // one empty block.
        if (library.feed(handle, block.data(), static_cast<std::size_t>(n)) & kFinished || n == 0) break;
        std::uint64_t wanted = library.seekWanted(handle);
        // All bits set means no seek is wanted, and reading goes on in sequence. Otherwise init is
        // told the new offset, so that the next block is placed rightly: in a file of 10,000,000
        // bytes, a request for 9,999,872 leaves 128 bytes to read.
        if (wanted != static_cast<std::uint64_t>(-1)) {
            if (lseek(file.fd(), static_cast<off_t>(wanted), SEEK_SET) < 0) return false;
            library.init(handle, size, wanted);
        }
    }
    library.finalize(handle);
    return true;
}

}  // namespace

AudioFileProperties GetAudioFileProperties(const std::string& path)
{
    AudioFileProperties properties;
    const MediaInfoLibrary& library = Library();
    properties.libraryLoaded = library.loaded;
    if (!library.loaded) return properties;

    void* handle = library.create();
    if (!handle) return properties;
    auto get = [&](int stream, const char* name) {
        // Asks the first stream of the kind only; a null answer becomes an empty string.
        const wchar_t* text = library.get(handle, stream, 0, Wide(name).c_str(), kInfoText, kInfoName);
        return text ? platform::WideToUtf8(text) : std::string();
    };
    // Bytes that were fed without error are not enough: a file counts as opened only when the
    // library names its container format.
    properties.opened = Feed(library, handle, path) && !get(kStreamGeneral, "Format").empty();
    if (properties.opened) {
        properties.truncated = get(kStreamGeneral, "IsTruncated") == "Yes";
        // A missing count is empty text, which atoi turns into 0.
        properties.hasAudio = std::atoi(get(kStreamGeneral, "AudioCount").c_str()) > 0;
        properties.BitRate = get(kStreamAudio, "BitRate");
        properties.SamplingRate = get(kStreamAudio, "SamplingRate");
        properties.Resolution = get(kStreamAudio, "Resolution");
        properties.Language = get(kStreamAudio, "Language/String");
        properties.BitDepth = get(kStreamAudio, "BitDepth");
        std::string duration = get(kStreamAudio, "Duration");
        // The container's duration stands in when the audio stream states none. With neither, the
        // result is 0 and IsCompleteAudio() is false.
        if (duration.empty()) duration = get(kStreamGeneral, "Duration");
        properties.DurationMilliseconds = static_cast<std::int64_t>(std::strtod(duration.c_str(), nullptr));
        library.close(handle);
    }
    // Reached whether or not the file was recognised, so each handle created is released.
    library.destroy(handle);

    // Minutes and Hours are totals, and only SecondsOfMinute is a remainder: 3,725,900 ms gives
    // 3725 seconds, 62 minutes, 1 hour and 5 as the second of the minute.
    std::int64_t ms = properties.DurationMilliseconds;
    properties.DurationSeconds = ms / 1000;
    properties.SecondsOfMinute = static_cast<int>(properties.DurationSeconds % 60);
    properties.Minutes = properties.DurationSeconds / 60;
    properties.Hours = properties.Minutes / 60;
    return properties;
}

}  // namespace plenk
