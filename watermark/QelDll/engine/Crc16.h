#pragma once
#include <cstddef>
#include <cstdint>

namespace qel {

// CRC-16/UMTS: polynomial 0x8005, initial value 0, no reflection, no final
// xor ("123456789" gives 0xFEE8). A message followed by its CRC high byte
// first checks to 0.
std::uint16_t Crc16Umts(const std::uint8_t* data, std::size_t size);

}  // namespace qel
