/*
 * Computes a 16-bit checksum byte by byte from a 256-entry table that is built at compile time, so
 * it needs no start-up code.
 */
#include "watermark/QelDll/engine/Crc16.h"

#include <array>

namespace qel {

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
        table[i] = static_cast<std::uint16_t>(crc & 0xFFFF);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();

}  // namespace

std::uint16_t Crc16Umts(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    // The register's high byte xor the data byte stays below 256, so the index is in range.
    for (std::size_t i = 0; i < size; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[(crc >> 8) ^ data[i]]);
    return crc;
}

}  // namespace qel
