#pragma once
// Every burn source becomes raw CD audio first: decoded by the audio
// library's readers (WAV, MP3, WMA) and converted to 44.1 kHz 16-bit stereo
// by libswresample (the module of CdResampler.h, loaded from the audio
// library's folder), padded with silence to whole 2352-byte sectors.
#include "tools/optical/AudioLibrary.h"

#include <atomic>
#include <string>

namespace plenk {

class CdAudioConverter final {
public:
    explicit CdAudioConverter(AudioLibrary& library) : m_library(library) {}

    // Writes the CD audio of `source` into a new temporary file in `folder`
    // and returns its path in `pcmPath`. On failure (or cancel) nothing stays
    // and `error` says why.
    bool Convert(const std::string& source, const std::string& folder, const std::atomic<bool>& cancel,
                 std::string& pcmPath, std::string& error);

private:
    AudioLibrary& m_library;
};

}  // namespace plenk
