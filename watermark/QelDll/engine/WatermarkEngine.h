#pragma once
#include "watermark/QelDll/engine/BandPassDesign.h"
#include "watermark/QelDll/engine/BandPassStage.h"
#include "watermark/QelDll/engine/BlockKernel.h"
#include "watermark/QelDll/engine/InputHistory.h"
#include "watermark/QelDll/engine/SyncDetector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Embeds a payload into, or detects one in, a stream of 40 ms blocks of
// interleaved little-endian PCM (16 or 24 bit, mono or stereo). One engine
// serves one job on one thread.
//
// Embedding: PrepareEmbedding, then per block LoadBlock, EmbedBlock, StoreBlock.
// Detection: PrepareDetection, then per block AppendBlock, DetectBlock, and
// detectState() == kFound ends the job with the payload in payload().
class WatermarkEngine final {
public:
    enum DetectState { kFirstSearch = 0, kCollecting = 1, kSearchAgain = 2, kFound = 3 };
    enum EmbedState { kLeadIn = 0, kCodedSymbols = 1, kRepeatedSync = 2 };
    static constexpr int kLeadInBlocks = 25;
    static constexpr int kSyncLength = 25;
    static constexpr int kMaxDigits = 256;

    // Throws std::invalid_argument for a sample rate outside 8000..384000 Hz,
    // a channel count other than 1 or 2, or a sample size other than 2 or 3
    // bytes: the channel buffers hold one or two channels only.
    WatermarkEngine(int sampleRate, int channels);
    WatermarkEngine(int sampleRate, int channels, int bytesPerSample);
    ~WatermarkEngine();
    WatermarkEngine(const WatermarkEngine&) = delete;
    WatermarkEngine& operator=(const WatermarkEngine&) = delete;

    static int BlockLengthFor(int sampleRate);
    // Blocks of input below which no decode can be tried: one sync and three
    // quarters of the coded symbols, from which the turbo code fills in the rest.
    static int DetectionMinimumBlocks(int digitCount);

    // Bytes of one whole block of interleaved PCM.
    std::size_t BlockBytes() const;

    // Take one block from sample 0 (embedding) / behind the kept samples
    // (detection). Bytes beyond the channel buffers are ignored.
    void LoadBlock(const std::uint8_t* pcm, std::size_t byteCount);
    void AppendBlock(const std::uint8_t* pcm, std::size_t byteCount);
    // Writes the first blockLength samples back, interleaved.
    void StoreBlock(std::uint8_t* pcm, std::size_t byteCount) const;
    // Frees the buffers and the filter, kernel and sync state.
    void Release();

    // digitCount must be even and 2..kMaxDigits; false (engine unchanged) otherwise.
    bool PrepareEmbedding(const char* hexText, int digitCount);
    // wholeMarksOnly: read only whole marks behind syncs found at the full
    // threshold, as the read-back of a marked copy does, so that a copy is
    // handed out only with that margin; otherwise partial marks are joined
    // and weaker syncs taken (the CRC judges either way).
    bool PrepareDetection(int digitCount, bool wholeMarksOnly = false);

    void EmbedBlock();
    void DetectBlock();
    // The input has ended without a whole mark read in one piece: decodes
    // what the copies held together (the tail of one mark joined with the
    // head of the next), when they hold most of the coded symbols.
    void FinishDetection();

    // Tries the three rotations of a whole code length of soft values; true
    // when one decodes to a payload whose CRC checks and that is not all
    // zero. payload keeps the bytes of the last attempt made.
    bool DecodePayload(const std::vector<double>& softValues, std::vector<std::uint8_t>& payload) const;

    int blockLength() const { return m_blockLength; }
    int channels() const { return m_channels; }
    int bytesPerSample() const { return m_bytesPerSample; }
    int codedLength() const { return m_codedLength; }
    int embedPassDone() const { return m_embedPassDone; }
    int decodeTried() const { return m_decodeTried; }
    // Calls of DecodePayload since PrepareDetection: each passes the CRC by
    // chance with about 3 in 65,536 (three rotations, 16 check bits).
    int decodeAttempts() const { return m_decodeAttempts; }
    int detectState() const { return m_detectState; }
    int embedState() const { return m_embedState; }
    int symbolIndex() const { return m_symbolIndex; }
    const std::vector<int>& codedSymbols() const { return m_codedSymbols; }
    const std::vector<double>& softValues() const { return m_softValues; }
    // Payload bytes followed by the two CRC bytes, high byte first.
    const std::vector<std::uint8_t>& payload() const { return m_payload; }
    // The detected payload as upper-case hexadecimal text.
    std::string PayloadHex() const;

private:
    // Calls visit with the channel buffers of the engine's sample format.
    template <typename Visitor>
    void WithSamples(Visitor&& visit)
    {
        VisitSamples(*this, visit);
    }
    template <typename Visitor>
    void WithSamples(Visitor&& visit) const
    {
        VisitSamples(*this, visit);
    }
    template <typename Self, typename Visitor>
    static void VisitSamples(Self& self, Visitor& visit)
    {
        if (self.m_bytesPerSample == 3)
            visit(self.m_samples24);
        else
            visit(self.m_samples16);
    }
    void Take(const std::uint8_t* pcm, std::size_t byteCount, int start);
    void MoveSamples(int from, int count);

    void SearchSync();
    void CollectSymbol();
    void Advance();
    void Lock();
    // Searching again without a sync found when the next third is due:
    // collect it where the frame puts it.
    void CoastThroughSync();
    void BeginCollecting(std::uint64_t firstCodedFrame);
    // Copies kept input from frame `frame` on into the channel buffers' first `count` samples.
    void LoadKept(std::uint64_t frame, int count);
    void EmbedSymbol(int symbol);
    // Adds the copy just collected to the sum of copies and decodes their mean.
    bool DecodeCombined();
    // A whole code length was collected: decode it, alone or with the copies
    // before it; true (and state kFound) when a payload checks.
    bool CompleteCopy();
    void SkipMissedThirds(int skipped, std::uint64_t firstCodedFrame);
    // A sync off the frame of the copy being read: what that chain collected
    // is dropped, and collection begins anew as at the first sync.
    void StartOver();
    // Reads, from the kept input, the third that ended `periodsBack` syncs
    // before the one whose first coded symbol starts at `firstCodedFrame`
    // (1: just before it), into the coded positions from `index` on; blocks
    // no longer (or never) kept are left.
    void ReadThirdBeforeSync(std::uint64_t firstCodedFrame, int periodsBack, int index);
    void StoreSoftValue(int index, double soft);
    // The soft value of the kept block starting at input frame `frame`;
    // false when that block is not (or no longer) kept.
    bool KeptSoftValue(std::uint64_t frame, double& soft);
    // Thirds collected in a row on the frame alone, without their sync found.
    static constexpr int kMaxCoastedThirds = 3;
    // Thirds (with their syncs) of input kept for reading back.
    static constexpr int kThirdsKept = 2;

    std::unique_ptr<BandPassDesign> m_design;
    std::unique_ptr<BandPassStage> m_stage;
    std::unique_ptr<BlockKernel> m_kernel;
    std::unique_ptr<SyncDetector> m_syncDetector;
    int m_blockLength = 0;
    int m_channels = 0;
    int m_bytesPerSample = 2;
    int m_codedLength = 0;
    bool m_holdFlag = false;
    double m_heldScore = 0.0;
    double m_lastScore = 0.0;
    int m_embedPassDone = 0;
    int m_decodeTried = 0;
    mutable int m_decodeAttempts = 0;
    int m_digitCount = 0;
    int m_detectState = kFirstSearch;
    int m_embedState = kLeadIn;
    int m_symbolIndex = 0;
    int m_blockCounter = 0;
    int m_haveFirst = 0;
    int m_keep = 0;
    int m_heldOffset = 0;
    std::array<std::vector<std::int16_t>, 2> m_samples16;
    std::array<std::vector<std::int32_t>, 2> m_samples24;
    std::vector<double> m_softValues;
    std::vector<double> m_combined;        // sum of the soft values of every copy read
    std::vector<std::uint8_t> m_measured;  // per coded position: 1 once a soft value was read
    int m_measuredCount = 0;
    InputHistory m_history;              // detection: the input of the last kThirdsKept thirds and syncs
    std::uint64_t m_collectFrame = 0;    // collecting: input frame of the block being collected
    std::uint64_t m_nextFirstCoded = 0;  // input frame where the third after the next sync starts
    int m_coastedThirds = 0;
    bool m_wholeMarksOnly = false;
    bool m_chainConfirmed = false;  // a second sync fell on the frame of the chain
    int m_copies = 0;
    std::vector<int> m_codedSymbols;
    std::array<std::int8_t, kSyncLength> m_syncPattern1{};
    std::array<std::int8_t, kSyncLength> m_syncPattern2{};
    std::vector<std::uint8_t> m_payload;
};

}  // namespace qel
