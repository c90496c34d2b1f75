// Detection side of WatermarkEngine: sync search with hold and lock, symbol
// collection, and the decode attempts over the three rotations.
#include "watermark/QelDll/engine/Crc16.h"
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <algorithm>
#include <cstdlib>

namespace qel {

namespace {

int LeastSymbolsToDecode(int codedLength) { return (3 * codedLength + 3) / 4; }

}  // namespace

int WatermarkEngine::DetectionMinimumBlocks(int digitCount)
{
    return kSyncLength + LeastSymbolsToDecode(payload::CodedLength(digitCount));
}

bool WatermarkEngine::PrepareDetection(int digitCount, bool wholeMarksOnly)
{
    if (digitCount < 2 || digitCount > kMaxDigits || digitCount % 2 != 0) return false;
    m_digitCount = digitCount;
    m_codedLength = payload::CodedLength(digitCount);
    m_softValues.assign(m_codedLength, 0.0);
    m_payload.assign(static_cast<std::size_t>(digitCount + 4) / 2, 0);
    m_detectState = kFirstSearch;
    m_symbolIndex = 0;
    m_blockCounter = 0;
    m_haveFirst = 0;
    m_keep = 0;
    m_holdFlag = false;
    m_heldScore = 0.0;
    m_lastScore = 0.0;
    m_heldOffset = 0;
    m_decodeTried = 0;
    m_decodeAttempts = 0;
    m_combined.assign(m_codedLength, 0.0);
    m_copies = 0;
    m_wholeMarksOnly = wholeMarksOnly;
    if (m_syncDetector) m_syncDetector->AcceptWeakPeaks(!wholeMarksOnly);
    m_coastedThirds = kMaxCoastedThirds;  // nothing to coast on before a first sync
    m_measured.assign(m_codedLength, 0);
    m_measuredCount = 0;
    // Enough input to read back the thirds and syncs kept before a sync.
    m_history.Reset(static_cast<std::size_t>(kThirdsKept * (m_codedLength / 3 + kSyncLength) + 3) * m_blockLength,
                    m_channels, m_bytesPerSample);
    return true;
}

void WatermarkEngine::DetectBlock()
{
    if (m_softValues.empty()) return;  // not prepared for detection
    switch (m_detectState) {
        case kFirstSearch:
        case kSearchAgain:
            SearchSync();
            CoastThroughSync();
            break;
        case kCollecting:
            CollectSymbol();
            break;
        default:
            break;
    }
}

void WatermarkEngine::SearchSync()
{
    SyncDetector& sync = *m_syncDetector;
    if (m_blockCounter < SyncDetector::kRows) {
        // Filling the ring: every block arrives at sample 0.
        WithSamples([&](auto& buffers) {
            if (!m_haveFirst) {
                m_kernel->BandEnergies(buffers[0].data(), buffers[1].data(), sync.FirstHalf());
                m_haveFirst = 1;
            } else {
                m_kernel->BandEnergies(buffers[0].data(), buffers[1].data(), sync.SecondHalf());
                sync.Update(m_blockCounter - 1);
                sync.ShiftEnergies();
            }
        });
        if (++m_blockCounter == SyncDetector::kRows) m_keep = m_blockLength;
        return;
    }

    WithSamples([&](auto& buffers) {
        m_kernel->BandEnergies(buffers[0].data() + m_keep, buffers[1].data() + m_keep, sync.SecondHalf());
    });
    sync.Update((m_blockCounter - 1) % SyncDetector::kRows);
    const bool found = sync.Test(m_blockCounter % SyncDetector::kRows);
    if (found) m_lastScore = sync.BestScore();
    // Hold the rising peak; lock one block after it, when the score falls.
    if ((found && sync.BestScore() < m_heldScore) || (!found && m_holdFlag)) {
        Lock();
        return;
    }
    if (found) {
        m_heldScore = sync.BestScore();
        m_heldOffset = sync.BestOffset();
        m_holdFlag = true;
    }
    Advance();
}

void WatermarkEngine::Advance()
{
    ++m_blockCounter;
    m_syncDetector->ShiftEnergies();
    MoveSamples(m_blockLength, m_blockLength);
}

void WatermarkEngine::SkipMissedThirds(int skipped, std::uint64_t firstCodedFrame)
{
    // A sync found whole periods later than the next one was due: the syncs
    // between were missed (silence, a dropout, a lossy copy). The thirds
    // right before this sync are read back from the kept input; those before
    // them count as unknown. Collection goes on at the third that really
    // follows.
    const int third = m_codedLength / 3;
    for (; skipped > 0; --skipped) {
        std::fill_n(m_softValues.begin() + m_symbolIndex, third, 0.0);
        if (skipped <= kThirdsKept && !m_wholeMarksOnly) ReadThirdBeforeSync(firstCodedFrame, skipped, m_symbolIndex);
        m_symbolIndex = (m_symbolIndex + third) % m_codedLength;
        if (m_symbolIndex == 0 && CompleteCopy()) return;
    }
}

void WatermarkEngine::StartOver()
{
    std::fill(m_softValues.begin(), m_softValues.end(), 0.0);
    std::fill(m_combined.begin(), m_combined.end(), 0.0);
    std::fill(m_measured.begin(), m_measured.end(), 0);
    m_measuredCount = 0;
    m_copies = 0;
    m_symbolIndex = 0;
}

void WatermarkEngine::ReadThirdBeforeSync(std::uint64_t firstCodedFrame, int periodsBack, int index)
{
    const int third = m_codedLength / 3;
    const std::uint64_t periodFrames = static_cast<std::uint64_t>(third + kSyncLength) * m_blockLength;
    // The input frame where the sync `periodsBack` periods before this one starts.
    const std::uint64_t before =
        (periodsBack - 1) * periodFrames + static_cast<std::uint64_t>(kSyncLength) * m_blockLength;
    if (before > firstCodedFrame) return;
    const std::uint64_t syncFrame = firstCodedFrame - before;
    for (int t = 0; t < third; ++t) {
        const std::uint64_t back = static_cast<std::uint64_t>(third - t) * m_blockLength;
        double soft = 0.0;
        if (back <= syncFrame && KeptSoftValue(syncFrame - back, soft)) StoreSoftValue(index + t, soft);
    }
}

void WatermarkEngine::StoreSoftValue(int index, double soft)
{
    m_softValues[index] = soft;
    if (!m_measured[index]) {
        m_measured[index] = 1;
        ++m_measuredCount;
    }
}

void WatermarkEngine::FinishDetection()
{
    if (m_softValues.empty() || m_detectState == kFound || m_wholeMarksOnly) return;
    // With three quarters of the coded symbols the turbo code fills in the
    // rest; the CRC decides, as for a whole mark.
    if (m_measuredCount < LeastSymbolsToDecode(m_codedLength)) return;
    m_decodeTried = 1;
    if (DecodePayload(m_softValues, m_payload)) m_detectState = kFound;
}

bool WatermarkEngine::CompleteCopy()
{
    bool decoded = DecodePayload(m_softValues, m_payload);
    m_decodeTried = 1;
    if (!decoded) decoded = DecodeCombined();
    if (decoded) m_detectState = kFound;
    return decoded;
}

void WatermarkEngine::Lock()
{
    // The held candidate's newest row read the last reference symbol; one
    // block on, the first coded symbol starts a block behind its offset.
    const int offset = m_heldOffset + m_blockLength;
    // The channel buffers end with the block appended last.
    const std::uint64_t firstCoded = m_history.FramesIn() + offset - 2 * static_cast<std::uint64_t>(m_blockLength);
    if (m_detectState == kSearchAgain) {
        // Where the sync falls against the frame of the copy being read:
        // whole periods after the sync that was due, or off that frame
        // altogether (the chain began on a false lock).
        const std::int64_t periodFrames = static_cast<std::int64_t>(m_codedLength / 3 + kSyncLength) * m_blockLength;
        const std::int64_t drift = static_cast<std::int64_t>(firstCoded) - static_cast<std::int64_t>(m_nextFirstCoded);
        const std::int64_t periods = (drift + periodFrames / 2) / periodFrames;
        const bool onFrame =
            drift > -m_blockLength / 2 && std::llabs(drift - periods * periodFrames) <= m_blockLength / 2;
        if (onFrame || m_wholeMarksOnly) {
            SkipMissedThirds(static_cast<int>(std::max<std::int64_t>(periods, 0)), firstCoded);
            if (m_detectState == kFound) return;
            m_chainConfirmed = true;
        } else {
            StartOver();
            m_detectState = kFirstSearch;
        }
    }
    if (m_detectState == kFirstSearch) {
        // Coded data can hold a run that passes for the sync pattern, in
        // every copy at the same place: a chain is trusted only once a
        // second sync falls on its frame.
        m_chainConfirmed = false;
        // The input may begin inside a mark: the thirds before this first
        // sync are still kept, and belong in front of the one that follows.
        const int third = m_codedLength / 3;
        for (int back = 1; back <= kThirdsKept && !m_wholeMarksOnly; ++back)
            ReadThirdBeforeSync(firstCoded, back, (m_symbolIndex + m_codedLength - back * third) % m_codedLength);
    }
    m_keep = 2 * m_blockLength - offset;
    MoveSamples(offset, m_keep);
    m_coastedThirds = 0;
    BeginCollecting(firstCoded);
}

void WatermarkEngine::CoastThroughSync()
{
    // The sync after a third is where the frame says it must be, and the
    // file's samples do not drift: collection goes on there even when the
    // sync measured too weak to be found (a lossy copy). Only a chain that
    // found a second sync on its frame coasts; a few
    // thirds in a row without a sync found end it, so that a false lock
    // does not run on. The CRC judges what was collected.
    if (m_detectState != kSearchAgain || m_wholeMarksOnly || !m_chainConfirmed ||
        m_coastedThirds >= kMaxCoastedThirds || m_history.FramesIn() <= m_nextFirstCoded ||
        m_history.FramesIn() - m_nextFirstCoded > static_cast<std::uint64_t>(m_blockLength))
        return;
    m_keep = static_cast<int>(m_history.FramesIn() - m_nextFirstCoded);
    LoadKept(m_nextFirstCoded, m_keep);
    ++m_coastedThirds;
    BeginCollecting(m_nextFirstCoded);
}

void WatermarkEngine::BeginCollecting(std::uint64_t firstCodedFrame)
{
    m_collectFrame = firstCodedFrame;
    m_heldScore = 0.0;
    m_lastScore = 0.0;
    m_haveFirst = 0;
    m_holdFlag = false;
    m_blockCounter = 0;
    m_detectState = kCollecting;
}

void WatermarkEngine::CollectSymbol()
{
    double soft = 0.0;
    WithSamples([&](auto& buffers) { soft = m_kernel->SoftValue(buffers[0].data(), buffers[1].data()); });
    StoreSoftValue(m_symbolIndex, soft);
    MoveSamples(m_blockLength, m_keep);
    m_collectFrame += m_blockLength;
    m_nextFirstCoded = m_collectFrame + static_cast<std::uint64_t>(kSyncLength) * m_blockLength;
    m_symbolIndex = (m_symbolIndex + 1) % m_codedLength;
    if (m_symbolIndex == 0) {
        m_keep = 0;
        if (CompleteCopy()) return;
        m_detectState = kSearchAgain;
    }
    if (m_symbolIndex % (m_codedLength / 3) == 0) {
        // A third ends: look for the next sync pattern on the input's block grid.
        m_detectState = kSearchAgain;
        m_keep = 0;
    }
}

bool WatermarkEngine::DecodeCombined()
{
    // The mark repeats: the mean of the copies read so far carries each
    // symbol with less noise than any one copy.
    ++m_copies;
    std::vector<double> mean(m_combined.size());
    for (std::size_t i = 0; i < m_combined.size(); ++i) {
        m_combined[i] += m_softValues[i];
        mean[i] = m_combined[i] / m_copies;
    }
    return m_copies >= 2 && DecodePayload(mean, m_payload);
}

bool WatermarkEngine::DecodePayload(const std::vector<double>& softValues, std::vector<std::uint8_t>& payload) const
{
    const int codedLength = static_cast<int>(softValues.size());
    const int L = codedLength / 3;
    const int K = L - 2;
    if (K <= 0 || K % 8 != 0) return false;
    ++m_decodeAttempts;
    std::vector<double> rotated(codedLength);
    std::vector<int> bits;
    bool valid = false;
    for (int rotation = 0; rotation < 3 && !valid; ++rotation) {
        // Collection may have started at the start of any third.
        for (int i = 0; i < codedLength; ++i) rotated[i] = softValues[(i + rotation * L) % codedLength];
        TurboCodec turbo(K);
        turbo.Decode(rotated.data());
        turbo.GetDecoded(bits);
        payload = payload::PackBits(bits);
        // The CRC arrived least significant byte first; high byte first, the
        // whole sequence checks to zero.
        std::swap(payload[payload.size() - 2], payload[payload.size() - 1]);
        const bool crcChecks = Crc16Umts(payload.data(), payload.size()) == 0;
        // All-zero bits pass the CRC, and they are what silence reads: an
        // all-zero payload is no mark.
        const bool allZero = std::all_of(payload.begin(), payload.end() - 2, [](std::uint8_t b) { return b == 0; });
        valid = crcChecks && !allZero;
    }
    return valid;
}

}  // namespace qel
