#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The payload: hexadecimal text -> bytes -> information bits (bytes least
// significant bit first, then the 16 CRC bits least significant first).
namespace payload {

// Information bits K, trellis steps L = K + 2, coded symbols 3L.
inline int InformationBits(int digitCount) { return 4 * digitCount + 16; }
inline int TrellisLength(int digitCount) { return InformationBits(digitCount) + 2; }
inline int CodedLength(int digitCount) { return 12 * digitCount + 54; }

// digitCount / 2 bytes from the first digitCount characters of the text;
// a missing or non-hexadecimal character counts as the digit 0.
std::vector<std::uint8_t> HexToBytes(std::string_view hexText, int digitCount);

// The K information bits of the payload bytes and their CRC.
std::vector<int> InformationBitsOf(const std::vector<std::uint8_t>& payloadBytes);

// Packs bits (least significant first) into bytes.
std::vector<std::uint8_t> PackBits(const std::vector<int>& bits);

// Upper-case hexadecimal text of the bytes.
std::string ToHex(const std::uint8_t* bytes, std::size_t size);

}  // namespace payload
}  // namespace qel
