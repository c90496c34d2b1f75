#pragma once
#include <array>
#include <cstdint>

// Values that embedder and detector must share. A copy marked with one set of
// these values can only be read with the same set, so they are frozen: any
// change gets a new version tag and must be treated as a new mark format.
namespace qel::constants {

inline constexpr const char* kVersionTag = "QEL-WM-1";

// Seed of the private generator that draws the interleaver keys.
inline constexpr std::uint64_t kInterleaverSeed = 0x504C454E4B314D57ull;

// The 25-symbol sync pattern, sent after the lead-in and after every third
// of the coded payload. Symbols 5 to 24 (indices 4..23) are the detection
// reference: ten +1 and ten -1, so silence or any steady signal (which reads
// the same symbol in every block) correlates to 0, far below the threshold.
// Its correlation with itself shifted by one to four blocks stays within 3.
inline constexpr std::array<std::int8_t, 25> kSyncPattern = {1,  1,  1, -1,  // lead symbols
                                                             1,  1,  1, -1, 1, 1,  -1, 1,  -1, -1,
                                                             -1, -1, 1, 1,  1, -1, -1, -1, 1,  -1,  // reference
                                                             -1};                                   // trailing symbol

inline constexpr int kReferenceFirst = 4;
inline constexpr int kReferenceLength = 20;

}  // namespace qel::constants
