#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// What the media-information library reads of an audio file.
struct AudioFileProperties {
    bool libraryLoaded = false;  // libmediainfo could be loaded
    bool opened = false;         // it recognised the file
    bool hasAudio = false;       // the file holds an audio stream
    bool truncated = false;      // the file ends before its own headers say it should
    std::string BitRate;
    std::string SamplingRate;
    std::string Resolution;
    std::string Language;  // "Language/String"
    std::string BitDepth;
    std::int64_t DurationMilliseconds = 0;
    std::int64_t DurationSeconds = 0;  // whole seconds, truncated
    int SecondsOfMinute = 0;
    std::int64_t Minutes = 0;
    std::int64_t Hours = 0;

    // A file whose audio can be read to its end.
    bool IsCompleteAudio() const { return opened && hasAudio && !truncated && DurationMilliseconds > 0; }
};

// Reads the file's audio properties through libmediainfo, loaded once at run
// time by its soname from the system's library folders. Without the library
// every field stays empty and `libraryLoaded` false.
AudioFileProperties GetAudioFileProperties(const std::string& path);

}  // namespace plenk
