#pragma once
#include <cstdint>
#include <string>

namespace plenk {

// What the media-information library reads of an audio file: the value texts
// of audio stream 0 and the duration split into its parts.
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
    std::int64_t Minutes = 0;  // whole minutes, not reduced to the hour
    std::int64_t Hours = 0;

    // Sets the duration and its parts.
    void SetDurationMilliseconds(std::int64_t milliseconds);
    // A file whose audio can be read to its end.
    bool IsCompleteAudio() const { return opened && hasAudio && !truncated && DurationMilliseconds > 0; }
    int SamplingRateHz() const;
    int BitDepthBits() const;
    // Bits per sample: "Resolution" where the library still reports it, else "BitDepth".
    int ResolutionBits() const;
    // "mm:ss" with whole minutes ("62:05" for 3725 s); empty when nothing was read.
    std::string DurationText() const;
};

// Reads the file's audio properties through libmediainfo (MediaInfoFile).
// Without the library every field stays empty and `libraryLoaded` false.
AudioFileProperties GetAudioFileProperties(const std::string& path);

// The same for a WAV or MP3 (`extension` ".wav" or ".mp3", any case), with
// the duration told from the audio itself as the watermark library reads it:
// the frames of an MP3, the data chunk of a WAV. A header's count
// (Xing/Info, VBRI) or a size a streaming writer left unset says nothing of
// it. Where that reading finds nothing to count (no Layer III frame, no byte
// rate, RF64), libmediainfo's duration of a complete file stands. False when
// neither reads the file.
bool GetAudioPropertiesByStream(const std::string& path, const std::string& extension,
                                AudioFileProperties& properties);

// "%d" above 9, "0%d" otherwise.
std::string TwoDigits(std::int64_t value);

}  // namespace plenk
