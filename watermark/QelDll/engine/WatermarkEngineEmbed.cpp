// Embedding side of WatermarkEngine: payload preparation and the block frame
// (lead-in, sync pattern, then thirds of the coded payload each followed by
// the sync pattern, repeated to the end of the audio).
#include "watermark/QelDll/engine/PayloadFormat.h"
#include "watermark/QelDll/engine/TurboCodec.h"
#include "watermark/QelDll/engine/WatermarkConstants.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"

#include <cstring>

namespace qel {

// Builds the whole coded sequence up front, so that EmbedBlock only steps through it. The digit
// count is checked before any member changes, and m_codedSymbols, filled here, is what EmbedBlock
// takes as the sign of a prepared engine.
bool WatermarkEngine::PrepareEmbedding(const char* hexText, int digitCount)
{
    if (digitCount < 2 || digitCount > kMaxDigits || digitCount % 2 != 0) return false;
    // The length is bounded by digitCount, so a text of full length needs no terminator; a null
    // pointer becomes an empty text.
    const std::string_view text =
        hexText ? std::string_view(hexText, ::strnlen(hexText, digitCount)) : std::string_view();
    const std::vector<int> bits = payload::InformationBitsOf(payload::HexToBytes(text, digitCount));

    TurboCodec turbo(payload::InformationBits(digitCount));
    turbo.Encode(bits.data());
    turbo.GetEncoded(m_codedSymbols);

    m_digitCount = digitCount;
    m_codedLength = payload::CodedLength(digitCount);
    std::copy(constants::kSyncPattern.begin(), constants::kSyncPattern.end(), m_syncPattern1.begin());
    std::copy(constants::kSyncPattern.begin(), constants::kSyncPattern.end(), m_syncPattern2.begin());
    m_embedState = kLeadIn;
    m_symbolIndex = 0;
    m_blockCounter = 0;
    m_keep = 0;
    m_embedPassDone = 0;
    return true;
}

void WatermarkEngine::EmbedSymbol(int symbol)
{
    WithSamples([&](auto& buffers) {
        m_kernel->EmbedSymbol(buffers[0].data(), buffers[1].data(), static_cast<std::int16_t>(symbol));
    });
}

void WatermarkEngine::EmbedBlock()
{
    if (m_codedSymbols.empty()) return;  // not prepared for embedding
    switch (m_embedState) {
        // Blocks 0 to 24 pass unmarked, block 25 takes pattern entry 0 and block 49 entry 24; the
        // counter then reaches 50 and goes back to 0, where kRepeatedSync expects it.
        case kLeadIn:
            // The first second stays untouched, then the sync pattern follows.
            if (m_blockCounter >= kLeadInBlocks) EmbedSymbol(m_syncPattern1[m_blockCounter - kLeadInBlocks]);
            if (++m_blockCounter == kLeadInBlocks + kSyncLength) {
                m_blockCounter = 0;
                m_embedState = kCodedSymbols;
            }
            break;
        case kCodedSymbols:
            EmbedSymbol(m_codedSymbols[m_symbolIndex]);
            m_symbolIndex = (m_symbolIndex + 1) % m_codedLength;
            // Tested after the step, so a sync follows the last symbol of a third. With a coded
            // length of 78 that is after symbols 25, 51 and 77; the last wraps the index to 0,
            // which also counts as a third's end.
            if (m_symbolIndex % (m_codedLength / 3) == 0) m_embedState = kRepeatedSync;
            // Set once the last coded symbol is in, before the sync behind it, and kept through
            // later passes.
            if (m_symbolIndex == 0) m_embedPassDone = 1;
            break;
        case kRepeatedSync:
            EmbedSymbol(m_syncPattern2[m_blockCounter]);
            if (++m_blockCounter == kSyncLength) {
                m_blockCounter = 0;
                m_embedState = kCodedSymbols;
            }
            break;
    }
}

}  // namespace qel
