/*
 * Loads libmediainfo at run time and reads one file per MediaInfoFile object through it. The
 * constructor creates a library handle, feeds it the file's bytes and decides whether the format
 * was recognised; Get then queries that handle until the destructor closes it. All objects share
 * one table of function pointers, filled once by Library(), and a handle exists only when that
 * table is complete, so a non-null m_handle is the one check the other methods need.
 */
#include "core/media/MediaInfoFile.h"

#include "core/log/Log.h"
#include "platform/fs/FileIo.h"
#include "platform/text/TextEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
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
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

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

// A function-local static is built on first use, so the name can be set or read during the
// start-up of other files too. Library() loads by it once; a later change has no effect on what is
// loaded.
std::string& LibraryName()
{
    static std::string name = "libmediainfo.so.0";
    return name;
}

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

const MediaInfoLibrary& Library()
{
    // A failed load is remembered like a good one: it is logged once, and later files find loaded
    // false without another try. After a good load the library stays open, which keeps these
    // pointers valid for the life of the process.
    static MediaInfoLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen(LibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle || !Bind(handle, "MediaInfo_New", library.create) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Init", library.init) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Continue", library.feed) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Continue_GoTo_Get", library.seekWanted) ||
            !Bind(handle, "MediaInfo_Open_Buffer_Finalize", library.finalize) ||
            !Bind(handle, "MediaInfo_Get", library.get) || !Bind(handle, "MediaInfo_Close", library.close) ||
            !Bind(handle, "MediaInfo_Delete", library.destroy)) {
            WriteLogError("MediaInfo: " + LibraryName() + " cannot be loaded", PLENK_LOCATION("MediaInfoFile"));
            return;
        }
        // Set last, so a table with a missing function never counts as loaded.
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
        // The block is fed before the end is tested, so an empty read reaches the library too. The
        // loop ends when the library has seen enough or the file has no more bytes.
        if (library.feed(handle, block.data(), static_cast<std::size_t>(n)) & kFinished || n == 0) break;
        std::uint64_t wanted = library.seekWanted(handle);
        // All bits set means that no jump is wanted and reading goes on in sequence.
        if (wanted != static_cast<std::uint64_t>(-1)) {
            if (lseek(file.fd(), static_cast<off_t>(wanted), SEEK_SET) < 0) return false;
            // After a jump the library must be told the new offset, or it would take the next
            // block as following the last one.
            library.init(handle, size, wanted);
        }
    }
    // Ends the parsing; the values are queried only after this.
    library.finalize(handle);
    return true;
}

}  // namespace

void SetMediaInfoLibraryName(const std::string& name) { LibraryName() = name; }

// Reading stops at the first character that is no digit, so "48000 / 24000" gives 48000 and a
// number written "1 920" gives 1.
int MediaNumber(const std::string& text) { return std::atoi(text.c_str()); }

MediaInfoFile::MediaInfoFile(const std::string& path)
{
    const MediaInfoLibrary& library = Library();
    m_libraryLoaded = library.loaded;
    if (!library.loaded) return;
    m_handle = library.create();
    if (!m_handle) return;
    // Feed only says that the bytes were delivered; a file of an unknown kind shows by its empty
    // "Format". Get can be used here because m_handle is already set.
    m_opened = Feed(library, m_handle, path) && !Get(MediaStream::General, "Format").empty();
}

MediaInfoFile::~MediaInfoFile()
{
    // No handle means that there is nothing to release and that the function pointers may be null.
    if (!m_handle) return;
    const MediaInfoLibrary& library = Library();
    library.close(m_handle);
    library.destroy(m_handle);
}

std::string MediaInfoFile::Get(MediaStream kind, int index, const char* parameter) const
{
    if (!m_handle) return {};
    const wchar_t* text = Library().get(m_handle, static_cast<int>(kind), static_cast<std::size_t>(index),
                                        Wide(parameter).c_str(), kInfoText, kInfoName);
    // The text belongs to the library, so it is converted into a string of our own at once.
    return text ? platform::WideToUtf8(text) : std::string();
}

}  // namespace plenk
