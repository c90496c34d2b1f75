#pragma once
#include <string>

namespace plenk {

// MediaInfo's stream kinds.
enum class MediaStream { General = 0, Video = 1, Audio = 2, Text = 3, Other = 4, Image = 5 };

// One file opened through libmediainfo, which is loaded once per process at
// run time (std::call_once). Without the library, or when the file cannot be
// read, every query answers the empty text.
class MediaInfoFile final {
public:
    explicit MediaInfoFile(const std::string& path);
    ~MediaInfoFile();
    MediaInfoFile(const MediaInfoFile&) = delete;
    MediaInfoFile& operator=(const MediaInfoFile&) = delete;

    bool LibraryLoaded() const { return m_libraryLoaded; }
    bool Opened() const { return m_opened; }
    // The value text of a named parameter of stream `index` of a kind.
    std::string Get(MediaStream kind, int index, const char* parameter) const;
    std::string Get(MediaStream kind, const char* parameter) const { return Get(kind, 0, parameter); }

private:
    void* m_handle = nullptr;
    bool m_libraryLoaded = false;
    bool m_opened = false;
};

// The library's file name; only before the first query (tests point it at a
// library that is not there).
void SetMediaInfoLibraryName(const std::string& name);

// The number at the start of a value text as C's atoi reads it (0 for none).
int MediaNumber(const std::string& text);

}  // namespace plenk
