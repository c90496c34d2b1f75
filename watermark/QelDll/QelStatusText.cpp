/*
 * Turns a job's status code into words. The plain lookup depends on the code alone, while the
 * version for a failed job first takes a second look at the input in the one case where the code
 * is too coarse, then falls back on the lookup.
 */
#include "watermark/QelDll/QelStatusText.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/RiffChunks.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelDll/QelDll.h"

#include <cstdio>

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char* QelStatusText(std::int32_t status)
{
    switch (status) {
        case QEL_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case QEL_STATUS_BAD_PAYLOAD:
            // The limits are fixed text here and have to be changed by hand along with the check
            // they describe.
            return "the payload cannot be embedded (even digit count 2..256, not all zero)";
        case QEL_STATUS_NOT_BOUND:
            return "the audio library could not be loaded";
        case QEL_STATUS_TOO_SHORT:
            return "too short for one whole mark";
        case QEL_STATUS_OPEN_FAILED:
            return "cannot open the input or create the output, or not a WAV file";
        case QEL_STATUS_READ_FAILED:
            return "reading the input failed (cut off?)";
        case QEL_STATUS_UNSUPPORTED:
            return "unsupported sample format (16/24-bit PCM, 1 or 2 channels)";
        case QEL_STATUS_WRITE_FAILED:
            return "writing the output failed";
        case QEL_STATUS_PATH_TOO_LONG:
            return "path too long";
        case QEL_STATUS_VERIFY_FAILED:
            return "the marked copy does not read back (too little audio in the marked band)";
        case QEL_STATUS_BUSY:
            return "a job is still running";
        case QEL_STATUS_PCM_OPEN_FAILED:
            return "cannot open the input or the output";
        case QEL_STATUS_FORMAT_CHANGES:
            return "the MP3's sample rate or channel count changes part-way (two files joined end to end?)";
        case QEL_STATUS_NO_MP3_FRAME:
            return "no MP3 audio frame near the start of the file (not an MP3 file?)";
        case QEL_STATUS_NOT_LAYER3:
            return "MPEG Layer I or II audio (MP1/MP2), not MP3 (Layer III): not supported";
        case QEL_STATUS_FREE_FORMAT:
            return "a free-format MP3 (frames without a bit rate): not supported";
        // Catches each code without a case above, so the result is never null.
        default:
            return "audio library error";
    }
}

std::string QelFailureText(std::int32_t status, int kind, const std::string& input)
{
    // Only this pair of status and kind reads the file again; other failures cost no file access.
    if (status == QEL_STATUS_OPEN_FAILED && kind == QEL_KIND_WAV) {
        std::FILE* file = plenk::platform::OpenFileStream(input, "rb");
        plenk::codecs::RiffChunk riff;
        // The null test comes first so that neither the size nor the head is read from a stream
        // that did not open; rf64 is then false and the general text is used.
        const bool rf64 = file && plenk::codecs::ReadRiffWaveHead(file, plenk::codecs::FileSizeOf(file), riff) ==
                                      plenk::codecs::RiffHead::Rf64;
        // Closed before either return, so the stream does not leak when the RF64 text is chosen.
        if (file) std::fclose(file);
        if (rf64) return "the input is an RF64 WAV file (64-bit sizes), which is not supported";
    }
    return QelStatusText(status);
}
