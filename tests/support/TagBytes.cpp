/*
 * Builds ID3v2, APEv2 and Lyrics3 byte strings in memory, with sizes computed from the content or
 * taken from the caller as a claim. The ID3v2 builders share Synchsafe, and Id3v2CoverTag hands
 * its frame to FootedId3v24Tag for version 4. Literals with zero bytes inside are given an
 * explicit length, since they would otherwise end at the first zero.
 */
#include "tests/support/TagBytes.h"

#include "tests/support/TempDir.h"

#include <cstdio>

namespace plenk::test {
namespace {

void AppendLe32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string Synchsafe(std::uint32_t size)
{
    std::string bytes;
    // 300 is 2 * 128 + 44 and becomes 00 00 02 2C; bits above the 28th are dropped.
    for (int shift = 21; shift >= 0; shift -= 7) bytes += static_cast<char>((size >> shift) & 0x7F);
    return bytes;
}

std::string Id3v2Header(std::uint32_t body) { return std::string("ID3\x03\0\0", 6) + Synchsafe(body); }

std::string Id3v2TextFrame(const std::string& id, const std::string& text)
{
    const std::string value = "\x03" + text;
    return id + Synchsafe(static_cast<std::uint32_t>(value.size())) + std::string(2, '\0') + value;
}

std::string FootedId3v24Tag(const std::string& frames)
{
    const std::string size = Synchsafe(static_cast<std::uint32_t>(frames.size()));
    // The size counts the frames alone, neither the header nor the footer.
    return std::string("ID3\x04\0\x10", 6) + size + frames + std::string("3DI\x04\0\x10", 6) + size;
}

std::string Id3v2CoverTag(int version, std::size_t pictureBytes)
{
    const std::string picture = "\xFF\xD8" + RandomBytes(pictureBytes - 2, 3);
    const std::string body = std::string("\0image/jpeg\0\x03\0", 14) + picture;
    // Frame sizes are plain big-endian numbers in 2.3, seven bits a byte from 2.4 on.
    std::string size = Synchsafe(static_cast<std::uint32_t>(body.size()));
    // For a body of 300 bytes this replaces 00 00 02 2C by 00 00 01 2C.
    if (version == 3)
        for (int i = 0; i < 4; ++i) size[i] = static_cast<char>(body.size() >> (8 * (3 - i)));
    const std::string frame = "APIC" + size + std::string(2, '\0') + body;
    if (version == 4) return FootedId3v24Tag(frame);
    return Id3v2Header(static_cast<std::uint32_t>(frame.size())) + frame;
}

std::string ApeFooterOnly(std::uint32_t size)
{
    std::string bytes = "APETAGEX";
    AppendLe32(bytes, 2000);
    AppendLe32(bytes, size);
    AppendLe32(bytes, 1);
    AppendLe32(bytes, 0);
    return bytes + std::string(8, '\0');
}

std::string AroundLyrics3v2(const std::string& bytes)
{
    char tail[16];
    // The size counts the 11 bytes of LYRICSBEGIN but not this tail: 20 bytes give
    // 000031LYRICS200, which with its end mark fills the buffer exactly.
    std::snprintf(tail, sizeof tail, "%06zuLYRICS200", bytes.size() + 11);
    return "LYRICSBEGIN" + bytes + tail;
}

}  // namespace plenk::test
