#include "watermark/QelAudioLib/Mp3StreamScan.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameWalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qelaudio {

namespace {

using plenk::codecs::Mp3FrameHeader;

// Positioned reads through one buffer, so a walk over thousands of frames
// costs a read per window rather than per frame.
class FileWindow final : public plenk::codecs::Mp3WalkBytes {
public:
    FileWindow(std::FILE* file, std::int64_t end) : m_file(file), m_end(end), m_buffer(kWindow) {}

    const std::uint8_t* At(std::int64_t at, std::size_t n) override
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
    std::int64_t End() const override { return m_end; }
    bool Final() const override { return true; }
    bool failed() const { return m_failed; }

private:
    static constexpr std::size_t kWindow = 1 << 16;
    std::FILE* m_file;
    std::int64_t m_end;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_base = 0;
    std::size_t m_fill = 0;
    bool m_failed = false;
};

}  // namespace

bool ScanMp3Stream(std::FILE* file, std::int64_t firstFrame, std::int64_t audioEnd, const Mp3FrameHeader& first,
                   Mp3StreamScan& scan)
{
    using plenk::codecs::Mp3WalkStep;
    scan = {};
    FileWindow window(file, audioEnd);
    bool searching = false;
    for (std::int64_t at = firstFrame; !window.failed();) {
        const Mp3WalkStep step = plenk::codecs::NextMp3Step(window, at, &first, searching);
        switch (step.kind) {
            case Mp3WalkStep::Frame:
                ++scan.frames;
                scan.bytes += static_cast<std::uint64_t>(step.length);
                scan.samples += static_cast<std::uint64_t>(plenk::codecs::Mp3SamplesPerFrame(step.header));
                break;
            case Mp3WalkStep::FormatChange:
                scan.formatChanges = true;
                return true;
            case Mp3WalkStep::Tag:
            case Mp3WalkStep::Junk:
                break;
            case Mp3WalkStep::NeedMore:
            case Mp3WalkStep::End:
                return !window.failed();
        }
        at += step.length;
    }
    return false;
}

bool FindMp3FirstFrame(std::FILE* file, std::int64_t from, std::int64_t before, std::int64_t audioEnd, std::int64_t& at,
                       Mp3FrameHeader& header)
{
    FileWindow window(file, audioEnd);
    if (!plenk::codecs::FindMp3StreamStart(window, from, before, at, header)) at = -1;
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
