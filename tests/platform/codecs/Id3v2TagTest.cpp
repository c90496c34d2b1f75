// Where the audio begins behind an ID3v2 tag.
#include "platform/codecs/Id3v2Tag.h"

#include <gtest/gtest.h>
#include <string>

using plenk::codecs::Id3v2TagSize;

// Each of the last four header bytes gives seven bits, so 02 01 is 2 * 128 + 1 = 257, and four FF
// bytes give 0x0FFFFFFF. The header's 10 bytes come on top, and 10 more for a footer, which only a
// v2.4 header can announce. The lengths are passed to std::string because the headers contain zero
// bytes.
TEST(Id3v2Tag, SizeIsHeaderSynchsafeBodyAndFooter)
{
    struct Case {
        const char* what;
        std::string header;
        std::int64_t size;
    };
    const Case cases[] = {
        {"v2.3", std::string("ID3\x03\0\0\0\0\x02\x01", 10), 10 + 257},
        {"v2.4 without footer", std::string("ID3\x04\0\0\0\0\0\x10", 10), 10 + 16},
        {"v2.4 with footer", std::string("ID3\x04\0\x10\0\0\0\x10", 10), 10 + 16 + 10},
        {"footer bit of a v2.3 header is not a footer", std::string("ID3\x03\0\x10\0\0\0\x10", 10), 10 + 16},
        {"largest size, high bits ignored", std::string("ID3\x04\0\0\xFF\xFF\xFF\xFF", 10), 10 + 0x0FFFFFFF},
        {"no tag", std::string("\xFF\xFB\x90\x64\0\0\0\0\0\0", 10), 0},
        {"file shorter than a header", std::string("ID3\x04\0\0\0\0\0", 9), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Id3v2TagSize(reinterpret_cast<const std::uint8_t*>(c.header.data()), c.header.size()), c.size)
            << c.what;
}
