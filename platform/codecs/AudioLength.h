#pragma once
// How long the audio of an MP3 or WAV file plays, told from the audio
// itself: the frames an MP3 holds, the data chunk of a WAV. A count in a
// header (Xing/Info, VBRI) is only the writer's word, and two files joined
// end to end carry the first one's.
#include <cstdint>
#include <string>

namespace plenk::codecs {

// Milliseconds that the MP3 frames of the file play: every frame the frame
// walk finds, those after a change of sample rate or channel count too,
// each at its own sample rate; a Xing/Info or VBRI frame plays none. -1 when
// the file cannot be read or holds no frame.
std::int64_t Mp3MillisecondsByFrames(const std::string& path);

// Milliseconds that the data chunk of a WAV file plays at the rate its fmt
// chunk gives. A data size that a streaming writer left unset, or one past
// the end of the file, holds the rest of the file to its last whole sample
// frame (RiffChunkWalker). -1 when the file is no RIFF WAVE with a fmt chunk
// and a data chunk, or its format gives no byte rate (fewer than 8 bits per
// sample, as ADPCM has).
std::int64_t WavMillisecondsByData(const std::string& path);

}  // namespace plenk::codecs
