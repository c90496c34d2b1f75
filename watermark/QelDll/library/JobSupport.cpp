/*
 * Shared groundwork of the marking and detecting jobs: payload checks, engine creation, progress
 * and end messages, the output file and the PCM passes. A pass pulls blocks through a read
 * function, gives them to the engine and tells JobReport how much is left, while the run status
 * word can stop it between blocks. PendingOutput keeps a copy under a temporary name until Commit.
 * A pass that was stopped also returns 0, so the caller has to look at the run status itself.
 */
#include "watermark/QelDll/library/JobSupport.h"

#include "platform/codecs/Mp3FrameHeader.h"
#include "platform/fs/TempFile.h"
#include "watermark/QelDll/engine/PayloadFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel {

namespace {

constexpr int kBlocksPerSecond = 25;
// Below this rate the encoding takes too much of the marked band.
constexpr int kLeastMarkedKbps = 128;

}  // namespace

// For 8 digits: 12 * 8 + 129 = 225 blocks, 9 seconds at 25 blocks each, plus 2 makes 11.
int EmbedMinimumSeconds(int payloadLength) { return (12 * payloadLength + 129) / kBlocksPerSecond + 2; }

int DetectMinimumSeconds(int payloadLength)
{
    return WatermarkEngine::DetectionMinimumBlocks(payloadLength) / kBlocksPerSecond;
}

int MarkedCopyBitRate(int sampleRate, double sourceKbps)
{
    return plenk::codecs::Mp3CopyBitRate(sampleRate, sourceKbps, kLeastMarkedKbps);
}

// n counts digits, not bytes, and out needs room for n + 1 characters. The byte 0x3A becomes "3A".
void PayloadToHex(char* out, const std::uint8_t* bytes, int n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    int at = 0;
    for (int i = 0; i < n / 2; ++i) {
        out[at++] = kDigits[bytes[i] >> 4];
        out[at++] = kDigits[bytes[i] & 0x0F];
    }
    out[at] = '\0';
}

// The count is checked before the text is read, and strnlen keeps the read within digitCount, so
// the text need not be terminated there.
std::int32_t CheckPayload(const char* text, int digitCount)
{
    if (!text || digitCount < 2 || digitCount > WatermarkEngine::kMaxDigits || digitCount % 2 != 0)
        return QEL_STATUS_BAD_PAYLOAD;
    const auto bytes = payload::HexToBytes(std::string_view(text, ::strnlen(text, digitCount)), digitCount);
    const bool allZero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    return allZero ? QEL_STATUS_BAD_PAYLOAD : 0;
}

// Only these two exceptions become a status; others pass on to the caller. On failure `engine` is
// left as it was.
std::int32_t MakeEngine(int sampleRate, int channels, int bytesPerSample, std::unique_ptr<WatermarkEngine>& engine)
{
    try {
        engine = std::make_unique<WatermarkEngine>(sampleRate, channels, bytesPerSample);
    } catch (const std::invalid_argument&) {
        return QEL_STATUS_UNSUPPORTED;
    } catch (const std::bad_alloc&) {
        return QEL_STATUS_OUT_OF_MEMORY;
    }
    return 0;
}

void JobReport::Progress(std::uint64_t remaining, std::uint64_t total)
{
    if (total == 0) return;
    const auto width = static_cast<std::uint64_t>(m_spanTo - m_spanFrom);
    // In a span of 50 to 100 with 250 of 1000 bytes left, 50 * 250 / 1000 gives 12, so 88 is
    // reported. The end of the span is reached exactly when nothing is left.
    Percent(m_spanTo - static_cast<int>(width * std::min(remaining, total) / total));
}

void JobReport::Span(int from, int to)
{
    m_spanFrom = from;
    m_spanTo = to;
}

void JobReport::Percent(int percent)
{
    m_job.progress->store(static_cast<std::uint16_t>(percent));
    // m_lastPercent starts at 0, so 0 is stored but not sent, and a repeated percent sends no
    // second message.
    if (percent > m_lastPercent) {
        m_lastPercent = percent;
        Send(WM_WATERMARK_PROGRESS, static_cast<std::uint32_t>(percent));
    }
}

void JobReport::Send(std::uint32_t message, std::uint32_t wParam) const
{
    MessageLayer::Instance().Send(m_target, message, wParam);
}

void JobReport::EndRunStatus() const
{
    // Exchanging only a 1 keeps a stop request that another thread stores at the same moment from
    // being overwritten.
    std::int16_t running = 1;
    m_job.runStatus->compare_exchange_strong(running, 0);
}

void JobReport::End(std::int32_t status, std::uint32_t finishedWParam) const
{
    // onEnd runs before the message, so its effects are in place when the host hears of the end.
    // The local copy stays valid even if the call replaces the record's function.
    const std::function<void()> onEnd = m_job.onEnd;
    if (onEnd) onEnd();
    if (status != 0)
        Send(WM_WATERMARK_ERROR, static_cast<std::uint32_t>(status));
    else
        Send(WM_WATERMARK_FINISHED, finishedWParam);
}

PendingOutput::PendingOutput(WatermarkJobRecord& job) : m_job(job)
{
    // Only the name is kept; the descriptor is closed at once. On failure errno is saved before
    // another call can change it.
    const int fd = plenk::platform::CreateTempBeside(m_job.outputPath, m_temp);
    if (fd >= 0) {
        close(fd);
    } else {
        m_createError = errno;
        m_temp.clear();
    }
}

PendingOutput::~PendingOutput()
{
    // After a successful Commit the temporary name no longer exists, so there is nothing to
    // remove.
    if (!m_done && !m_temp.empty()) std::remove(m_temp.c_str());
    if (m_error != 0 && m_job.outputError) m_job.outputError->store(m_error);
}

bool PendingOutput::Commit()
{
    // The temporary file is private while it is written; the copy is not.
    m_done = !m_temp.empty() && chmod(m_temp.c_str(), 0644) == 0 &&
             std::rename(m_temp.c_str(), m_job.outputPath.c_str()) == 0;
    // The conditions above stop at the first failing step, so errno still belongs to it. With no
    // temporary file, the saved creation error is used instead.
    if (!m_done) Failed(0);
    return m_done;
}

std::int32_t PendingOutput::Failed(std::int32_t status)
{
    if (m_error == 0) m_error = m_createError != 0 ? m_createError : errno;
    return status;
}

std::int32_t EmbedPass(WatermarkEngine& engine, std::uint64_t total, const ReadBlock& read, const WriteBlock& write,
                       JobReport& report, const std::atomic<std::int16_t>& runStatus)
{
    const std::size_t blockBytes = engine.BlockBytes();
    std::vector<std::uint8_t> block(blockBytes);
    std::uint64_t remaining = total;
    while (remaining > 0 && runStatus.load() == 1) {
        // Decided before the read. With blocks of 4096 bytes and a total of 10000, the first block
        // is marked; at 5904 left the second is copied as it is, and so are the last 1808 bytes.
        const bool mark = remaining >= 2 * blockBytes;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, remaining));
        std::size_t got = 0;
        // `got` alone moves the loop on, so read must return a status when it has no more bytes,
        // and must not deliver more than `want`.
        if (const std::int32_t status = read(block.data(), want, got); status != 0) return status;
        remaining -= got;
        report.Progress(remaining, total);
        if (mark) {
            engine.LoadBlock(block.data(), got);
            engine.EmbedBlock();
            engine.StoreBlock(block.data(), got);
        }
        if (const std::int32_t status = write(block.data(), got); status != 0) return status;
    }
    return 0;
}

std::int32_t DetectPass(WatermarkEngine& engine, std::uint64_t total, const ReadBlock& read, JobReport* report,
                        const std::atomic<std::int16_t>& runStatus, bool& found)
{
    const std::size_t blockBytes = engine.BlockBytes();
    std::vector<std::uint8_t> block(blockBytes);
    std::uint64_t remaining = total;
    found = false;
    while (remaining >= 2 * blockBytes && runStatus.load() == 1) {
        std::size_t got = 0;
        if (const std::int32_t status = read(block.data(), blockBytes, got); status != 0) return status;
        remaining -= got;
        if (report) report->Progress(remaining, total);
        engine.AppendBlock(block.data(), got);
        engine.DetectBlock();
        if (engine.detectState() == WatermarkEngine::kFound) {
            found = true;
            break;
        }
    }
    // Blocks already appended may still hold a mark, so the engine gets a last chance to find it.
    // A stopped job skips this and leaves `found` false.
    if (!found && runStatus.load() == 1) {
        engine.FinishDetection();
        found = engine.detectState() == WatermarkEngine::kFound;
    }
    return 0;
}

bool SamePayload(const WatermarkEngine& engine, const char* text, int digitCount)
{
    const auto expected = payload::HexToBytes(std::string_view(text, ::strnlen(text, digitCount)), digitCount);
    const auto& found = engine.payload();
    // Only the expected bytes are compared; a longer detected payload matches if it begins with
    // them.
    return found.size() >= expected.size() && std::equal(expected.begin(), expected.end(), found.begin());
}

void ReportDetection(WatermarkJobRecord& job, JobReport& report, const WatermarkEngine* engine, bool found)
{
    if (found) job.detected->store(1);
    // The whole buffer is cleared, so a shorter text leaves no digits of an earlier one behind and
    // a null engine gives an empty text.
    std::memset(job.payload, 0, QEL_TEXT_LIMIT);
    if (engine && !engine->payload().empty()) {
        // Limited by both the requested digits and the bytes the engine has: 8 digits asked of a
        // 3-byte payload give 6.
        const int digits = std::min<int>(job.payloadLength, 2 * static_cast<int>(engine->payload().size()));
        PayloadToHex(job.payload, engine->payload().data(), digits);
    }
    job.codec->detectedText = job.payload;
    report.Percent(100);
}

}  // namespace qel
