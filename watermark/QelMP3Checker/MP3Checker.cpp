/*
 * Decides whether a file is a run of MP3 frames sharing one sample rate, bit rate and channel
 * setting. Check opens the file, lends Validate a work buffer and releases both afterwards.
 * Validate takes the tags off the file size, finds the first frame, then walks from header to
 * header, subtracting each frame length from the bytes left. A failed header search or walk
 * returns ResultFalse with the reason in m_lastError, whereas a failed system call returns its own
 * status and leaves errno there.
 */
#include "watermark/QelMP3Checker/MP3Checker.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameHeader.h"
#include "platform/codecs/TrailingTags.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelMP3Checker/QelMP3Checker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qelmp3 {

namespace {

using plenk::codecs::ReadFileAt;

// Must hold the search window plus the four bytes Validate zeroes behind it, 4004 in all.
constexpr std::size_t kWorkSize = 8192;
constexpr std::size_t kSearchBytes = 4000;

const char* TableText(std::int32_t code)
{
    switch (code) {
        case 0x00000000:
            return "Success";
        case 0x00000001:
            return "Success (Result : FALSE)";
        case MP3CheckStatus::NullPointer:
            return "The passed pointer is NULL.";
        case MP3CheckStatus::OutOfMemory:
            return "Memory allocation failed.";
        case MP3CheckStatus::OpenFailed:
            return "It has failed to open the file.";
        case MP3CheckStatus::ReadFailed:
            return "It has failed to read from the file.";
        case MP3CheckStatus::NoHeader:
            return "MP3 header was not found in MP3 file. Please check if the specified file is Mp3 file.";
        case MP3CheckStatus::InvalidStream:
            return "This file has a invalid stream.";
        case MP3CheckStatus::UnknownData:
            return "The file has unknown data except mp3 streams.";
        case MP3CheckStatus::VbrHeader:
            return "The file has a VBR header. It's not a CBR file.";
        case MP3CheckStatus::StreamChanged:
            return "The stream is different from the first stream.";
        case MP3CheckStatus::BadLyrics3:
            return "The file has a invalid lyrics3 tag";
        default:
            return "Undefined Error Code";
    }
}

}  // namespace

void MP3Checker::ClearError()
{
    m_lastError = 0;
    m_message[0] = '\0';
}

char* MP3Checker::Message()
{
    // An empty buffer means no text has been set, so the table text is filled in once and kept. A
    // later code shows its own text only after ClearError.
    if (m_message[0] == '\0') std::snprintf(m_message, sizeof m_message, "%s", TableText(m_lastError));
    return m_message;
}

// Stores the errno value as the last error but returns the broader status, so the caller gets
// both. Pass errno at once, before another library call can change it.
std::int32_t MP3Checker::SystemError(std::int32_t result, int error)
{
    m_lastError = error;
    std::snprintf(m_message, sizeof m_message, "[SYSTEM] %s", std::strerror(error));
    return result;
}

std::int32_t MP3Checker::Check(const char* path, std::int32_t& valid)
{
    valid = 0;
    std::FILE* file = plenk::platform::OpenFileStream(path, "rb");
    if (!file) return SystemError(MP3CheckStatus::OpenFailed, errno);
    std::int32_t result = 0;
    // Covers the allocation as well as the check, so running out of memory still reaches the
    // fclose below.
    try {
        m_work.assign(kWorkSize, 0);
        result = Validate(file, valid);
    } catch (const std::bad_alloc& e) {
        m_lastError = MP3CheckStatus::OutOfMemory;
        std::snprintf(m_message, sizeof m_message, "[SYSTEM] %s", e.what());
        result = MP3CheckStatus::OutOfMemory;
    }
    std::fclose(file);
    // Swapping with an empty vector gives the memory back, which clear() need not do, so an idle
    // checker keeps no buffer.
    std::vector<std::uint8_t>().swap(m_work);
    return result;
}

std::int32_t MP3Checker::Validate(std::FILE* file, std::int32_t& valid)
{
    using namespace plenk::codecs;
    std::uint8_t* work = m_work.data();
    std::size_t got = 0;
    if (fseeko(file, 0, SEEK_END) != 0) return SystemError(MP3CheckStatus::ReadFailed, errno);
    const std::int64_t fileSize = ftello(file);
    // Two separate counts: remaining is how many bytes the frames must fill, while end is the
    // offset at which the next trailing tag should stop.
    std::int64_t remaining = fileSize;
    std::int64_t end = fileSize;

    if (!ReadFileAt(file, 0, work, kId3v2HeaderBytes, got)) return SystemError(MP3CheckStatus::ReadFailed, errno);
    const std::int64_t audioStart = Id3v2TagSize(work, got);
    remaining -= audioStart;
    if (!ReadFileAt(file, fileSize - 128, work, 128, got)) return SystemError(MP3CheckStatus::ReadFailed, errno);
    if (got == 128 && std::memcmp(work, "TAG", 3) == 0) {
        remaining -= 128;
        end -= 128;
    }

    std::int64_t ape = 0;
    std::int64_t lyrics = 0;
    // APE and Lyrics3 tags may come in either order before the 128-byte tag. The one touching end
    // is looked for first, then the other directly in front of it. A negative Lyrics3 size means a
    // malformed tag.
    if (!ReadApeTagSize(file, end, ape)) return SystemError(MP3CheckStatus::ReadFailed, errno);
    if (ape > 0) {
        remaining -= ape;
        end -= ape;
        if (!ReadLyrics3Size(file, end, lyrics)) return SystemError(MP3CheckStatus::ReadFailed, errno);
        if (lyrics < 0) return MP3CheckStatus::BadLyrics3;
        remaining -= lyrics;
    } else {
        if (!ReadLyrics3Size(file, end, lyrics)) return SystemError(MP3CheckStatus::ReadFailed, errno);
        if (lyrics < 0) return MP3CheckStatus::BadLyrics3;
        if (lyrics > 0) {
            remaining -= lyrics;
            if (!ReadApeTagSize(file, end - lyrics, ape)) return SystemError(MP3CheckStatus::ReadFailed, errno);
            remaining -= ape;
        }
    }

    // The first frame: a sync whose frame length leads to another sync.
    std::memset(work, 0, kSearchBytes + 4);
    if (!ReadFileAt(file, audioStart, work, kSearchBytes, got)) return SystemError(MP3CheckStatus::ReadFailed, errno);
    std::int64_t first = -1;
    Mp3FrameHeader reference;
    for (std::size_t i = 0; i < kSearchBytes && i + 1 < got; ++i) {
        if (!IsMp3FrameSync(work[i], work[i + 1])) continue;
        // A sync may sit in the last two bytes read. At offset 3998 its four-byte header runs to
        // offset 4001, into the zeroed bytes behind the window.
        const Mp3FrameHeader header = ParseMp3FrameHeader(&work[i]);
        if (header.frameLength == 0) continue;
        std::uint8_t next[2] = {};
        std::size_t nextGot = 0;
        if (!ReadFileAt(file, audioStart + static_cast<std::int64_t>(i) + header.frameLength, next, 2, nextGot))
            return SystemError(MP3CheckStatus::ReadFailed, errno);
        // A usable length that doesn't lead to a second sync ends the search instead of trying the
        // next byte, so a lone frame is rejected too.
        if (nextGot < 2 || !IsMp3FrameSync(next[0], next[1])) {
            m_lastError = MP3CheckStatus::InvalidStream;
            return MP3CheckStatus::ResultFalse;
        }
        first = static_cast<std::int64_t>(i);
        reference = header;
        break;
    }
    if (first < 0) {
        m_lastError = MP3CheckStatus::NoHeader;
        return MP3CheckStatus::ResultFalse;
    }
    std::int64_t position = audioStart + first;
    // Bytes skipped before the first sync are not audio, so they must leave the count or the walk
    // could not reach zero.
    remaining -= first;

    if (!ReadFileAt(file, position, work, kSearchBytes, got)) return SystemError(MP3CheckStatus::ReadFailed, errno);
    const std::size_t tagAt = static_cast<std::size_t>(Mp3VbrTagOffset(reference));
    // The buffer now starts at the first frame, so tagAt counts from its header. The length test
    // keeps bytes of the earlier read out of the comparison after a short read.
    if (got >= tagAt + 4 && (std::memcmp(work + tagAt, "Xing", 4) == 0 || std::memcmp(work + tagAt, "VBRI", 4) == 0)) {
        m_lastError = MP3CheckStatus::VbrHeader;
        return MP3CheckStatus::ResultFalse;
    }

    for (;;) {
        std::uint8_t header[4];
        if (fileSize - position < 4) break;
        if (!ReadFileAt(file, position, header, 4, got)) return SystemError(MP3CheckStatus::ReadFailed, errno);
        const Mp3FrameHeader frame = ParseMp3FrameHeader(header);
        if (frame.sampleRate != reference.sampleRate || frame.bitRate != reference.bitRate ||
            frame.channels != reference.channels) {
            m_lastError = MP3CheckStatus::StreamChanged;
            return MP3CheckStatus::ResultFalse;
        }
        remaining -= frame.frameLength;
        // The frames must fill the remaining bytes. With 417-byte frames, 4170 bytes reach zero
        // after ten frames, but 4169 leave 416 after nine and the tenth gives -1, meaning it runs
        // past the audio.
        if (remaining < 0) {
            m_lastError = MP3CheckStatus::UnknownData;
            return MP3CheckStatus::ResultFalse;
        }
        if (remaining == 0) break;
        position += frame.frameLength;
    }
    // The sole place that sets 1; an earlier return leaves the 0 from Check.
    valid = 1;
    return MP3CheckStatus::Success;
}

}  // namespace qelmp3
