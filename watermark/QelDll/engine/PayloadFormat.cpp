/*
 * Converts the payload between hexadecimal text, bytes and single bits, and adds the CRC on the
 * way to bits. Malformed text raises no error here; it turns into zero digits.
 */
#include "watermark/QelDll/engine/PayloadFormat.h"

#include "watermark/QelDll/engine/Crc16.h"

#include <algorithm>
#include <string>

namespace qel::payload {

namespace {

// The digit '0' shares the final return with characters that are not hexadecimal.
int DigitValue(char c)
{
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

std::vector<std::uint8_t> HexToBytes(std::string_view hexText, int digitCount)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(digitCount / 2), 0);
    const std::size_t used = std::min(hexText.size(), static_cast<std::size_t>(digitCount));
    // The second test matters for an odd digitCount: 5 digits make 2 bytes, and the fifth digit is
    // dropped.
    for (std::size_t i = 0; i < used && i / 2 < bytes.size(); ++i) {
        const int value = DigitValue(hexText[i]);
        // The first digit of a pair is the high nibble: "A3" gives 0xA0, then 0xA3.
        bytes[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? value << 4 : value);
    }
    return bytes;
}

std::vector<int> InformationBitsOf(const std::vector<std::uint8_t>& payloadBytes)
{
    std::vector<int> bits;
    bits.reserve(payloadBytes.size() * 8 + 16);
    for (std::uint8_t byte : payloadBytes)
        for (int j = 0; j < 8; ++j) bits.push_back((byte >> j) & 1);
    const std::uint16_t crc = Crc16Umts(payloadBytes.data(), payloadBytes.size());
    // PackBits turns these bits into the CRC's low byte first, so the check to 0 needs the two
    // bytes swapped.
    for (int j = 0; j < 16; ++j) bits.push_back((crc >> j) & 1);
    return bits;
}

std::vector<std::uint8_t> PackBits(const std::vector<int>& bits)
{
    // Leftover bits that do not fill a byte are ignored.
    std::vector<std::uint8_t> bytes(bits.size() / 8, 0);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        for (int j = 0; j < 8; ++j)
            if (bits[8 * k + j]) bytes[k] |= static_cast<std::uint8_t>(1u << j);
    return bytes;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

}  // namespace qel::payload
