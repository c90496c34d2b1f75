#include "watermark/QelAudioLib/Mp3StreamScan.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/MediaFileIo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qelaudio {

namespace {

using plenk::codecs::Mp3FrameHeader;

// Positioned reads through one buffer, so a walk over thousands of frames
// costs a read per window rather than per frame.
class FileWindow final {
public:
    FileWindow(std::FILE* file, std::int64_t end) : m_file(file), m_end(end), m_buffer(kWindow) {}

    // The `n` bytes at `at`; null when they pass the end or cannot be read.
    const std::uint8_t* At(std::int64_t at, std::size_t n)
    {
        if (at < 0 || at + static_cast<std::int64_t>(n) > m_end) return nullptr;
        if (at < m_base || at + static_cast<std::int64_t>(n) > m_base + static_cast<std::int64_t>(m_fill)) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, m_end - at));
            m_base = at;
            m_fill = 0;
            if (!plenk::codecs::ReadFileAt(m_file, at, m_buffer.data(), want, m_fill)) m_failed = true;
            if (m_fill < n) return nullptr;
        }
        return &m_buffer[static_cast<std::size_t>(at - m_base)];
    }
    bool failed() const { return m_failed; }
    std::int64_t end() const { return m_end; }

private:
    static constexpr std::size_t kWindow = 1 << 16;
    std::FILE* m_file;
    std::int64_t m_end;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_base = 0;
    std::size_t m_fill = 0;
    bool m_failed = false;
};

bool SameKind(const Mp3FrameHeader& a, const Mp3FrameHeader& b)
{
    return a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// The header of a whole frame at `at`, one that ends before the end.
bool FrameAt(FileWindow& window, std::int64_t at, Mp3FrameHeader& header)
{
    const std::uint8_t* bytes = window.At(at, 4);
    if (!bytes || !plenk::codecs::IsMp3FrameSync(bytes[0], bytes[1])) return false;
    header = plenk::codecs::ParseMp3FrameHeader(bytes);
    return header.frameLength > 0 && at + header.frameLength <= window.end();
}

// `count` frames of `kind` in a row from `at`.
bool RunOf(FileWindow& window, std::int64_t at, const Mp3FrameHeader& kind, int count)
{
    for (int i = 0; i < count; ++i) {
        Mp3FrameHeader header;
        if (!FrameAt(window, at, header) || !SameKind(header, kind)) return false;
        at += header.frameLength;
    }
    return true;
}

std::int64_t Id3v2TagAt(FileWindow& window, std::int64_t at)
{
    const std::uint8_t* bytes = window.At(at, plenk::codecs::kId3v2HeaderBytes);
    return bytes ? plenk::codecs::Id3v2TagSize(bytes, plenk::codecs::kId3v2HeaderBytes) : 0;
}

// From `at` on, where the stream goes on: a frame of its own kind followed by
// another, three frames of another kind, or an ID3v2 tag; the end when none.
std::int64_t NextFrame(FileWindow& window, std::int64_t at, const Mp3FrameHeader& first)
{
    for (; at + 4 <= window.end() && !window.failed(); ++at) {
        Mp3FrameHeader header;
        if (FrameAt(window, at, header) &&
            (SameKind(header, first) ? RunOf(window, at, first, 2) : RunOf(window, at, header, 3)))
            return at;
        if (Id3v2TagAt(window, at) > 0) return at;
    }
    return window.end();
}

}  // namespace

bool ScanMp3Stream(std::FILE* file, std::int64_t firstFrame, std::int64_t audioEnd, const Mp3FrameHeader& first,
                   Mp3StreamScan& scan)
{
    scan = {};
    FileWindow window(file, audioEnd);
    for (std::int64_t at = firstFrame; at + 4 <= audioEnd && !window.failed();) {
        Mp3FrameHeader header;
        if (FrameAt(window, at, header)) {
            if (SameKind(header, first)) {
                ++scan.frames;
                scan.bytes += static_cast<std::uint64_t>(header.frameLength);
                scan.samples += static_cast<std::uint64_t>(plenk::codecs::Mp3SamplesPerFrame(header));
                at += header.frameLength;
                continue;
            }
            if (RunOf(window, at, header, 3)) {
                scan.formatChanges = true;
                return true;
            }
        }
        if (const std::int64_t tag = Id3v2TagAt(window, at); tag > 0) {
            at += tag;
            continue;
        }
        at = NextFrame(window, at + 1, first);
    }
    return !window.failed();
}

bool Mp3HeaderCountsAgree(const plenk::codecs::Mp3StreamCounts& counts, std::uint64_t audioBytes,
                          const Mp3StreamScan& scan)
{
    if (counts.frames == 0 || scan.frames == 0 || scan.bytes == 0) return false;
    const std::uint64_t bytes = counts.bytes != 0 ? counts.bytes : audioBytes;
    if (bytes > audioBytes || bytes < audioBytes - audioBytes / 50) return false;
    const double expected = static_cast<double>(bytes) * static_cast<double>(scan.frames) / static_cast<double>(scan.bytes);
    return std::abs(static_cast<double>(counts.frames) - expected) <= expected / 50 + 1;
}

}  // namespace qelaudio
