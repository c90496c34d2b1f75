#pragma once
// Why no MP3 stream starts where the audio should: the status the MP3
// reader gives for a file, and block codec 2 for a stream, from the first
// kMp3NoStartCauseBytes bytes at the audio start (or all there are).
#include "platform/codecs/Mp3FrameHeader.h"
#include "platform/codecs/Mp3StreamStart.h"
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <algorithm>

inline AudioResult NoMp3StreamStatus(const std::uint8_t* bytes, std::size_t size)
{
    switch (plenk::codecs::FindOtherMpegAudio(bytes, std::min(size, plenk::codecs::kMp3NoStartCauseBytes))) {
        case plenk::codecs::MpegAudioKind::LayerOneOrTwo:
            return AudioStatus::NotLayer3;
        case plenk::codecs::MpegAudioKind::FreeFormat:
            return AudioStatus::FreeFormat;
        case plenk::codecs::MpegAudioKind::None:
            break;
    }
    return AudioStatus::NoFrameSync;
}
