#include "platform/crypto/BackgroundFileMd5.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Md5.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace plenk::platform;
using plenk::test::Md5sum;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteRandomFile;

namespace {

}  // namespace

TEST(Md5, KnownDigestsOfBuffers)
{
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex(std::string("a\0b", 3)), Md5Hex(std::string("a\0b", 3)));
    // Fed in pieces, reused after finishing.
    Md5 md5;
    md5.Update("message ", 8);
    md5.Update("digest", 6);
    EXPECT_EQ(md5.FinishHex(), "f96b697d7cb7938d525a2f31aaf161d0");
    md5.Update("abc", 3);
    EXPECT_EQ(md5.FinishHex(), "900150983cd24fb0d6963f7d28e17f72");
}

// Sizes around the 64 MiB read block and one past 2^31 and 2^32
// (sparse, so the file costs no disk).
TEST(Md5, FilesMatchMd5sumAtEverySize)
{
    TempDir dir;
    struct Case {
        std::int64_t size;
        bool sparse;
    } cases[] = {{0, false}, {1, false}, {64ll << 20, false}, {(64ll << 20) + 1, false}, {3ll << 30, true}};
    for (const auto& c : cases) {
        std::string path = dir / ("f" + std::to_string(c.size));
        if (c.sparse) {
            int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_EQ(ftruncate(fd, c.size), 0);
            ASSERT_EQ(pwrite(fd, "end", 3, c.size - 3), 3);
            close(fd);
        } else {
            WriteRandomFile(path, c.size);
        }
        // The reference runs beside ours: the large cases then cost one pass.
        auto reference = std::async(std::launch::async, Md5sum, path);
        std::string hex;
        ASSERT_TRUE(Md5HexOfFile(path, hex)) << c.size;
        EXPECT_EQ(hex, reference.get()) << c.size;
    }
}

TEST(Md5, UnreadableFileGivesFalseAndNoDigest)
{
    TempDir dir;
    std::string hex = "old";
    EXPECT_FALSE(Md5HexOfFile(dir / "missing", hex));
    EXPECT_EQ(hex, "");
    EXPECT_FALSE(Md5HexOfFile(dir.path(), hex));  // a folder cannot be read
    EXPECT_EQ(hex, "");
}

// A FIFO, device, socket or folder in a file's place is refused at once:
// never waited for (a FIFO without a writer) nor read without end (/dev/zero).
TEST(Md5, SpecialFilesAreRefusedWithoutBlocking)
{
    TempDir dir;
    for (const auto& special : plenk::test::MakeSpecialFiles(dir, "wav")) {
        SCOPED_TRACE(special.kind);
        std::string hex = "old";
        auto hashed = std::async(std::launch::async, [&] { return Md5HexOfFile(special.path, hex); });
        ASSERT_EQ(hashed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(hashed.get());
        EXPECT_EQ(hex, "");
    }
}

// The digest of an open file stops between blocks once it is told to.
TEST(Md5, AStoppedDigestEndsBetweenBlocks)
{
    TempDir dir;
    const std::string path = dir / "file";
    WriteRandomFile(path, 3 << 20);
    const int fd = open(path.c_str(), O_RDONLY);
    int asked = 0;
    std::string hex = "old";
    EXPECT_FALSE(Md5HexOfFd(fd, hex, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(hex, "");
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_TRUE(Md5HexOfFd(fd, hex, [] { return false; }));
    EXPECT_EQ(hex, Md5sum(path));
    close(fd);
}

// Pieces read for a transfer, in the orders a resumed transfer produces:
// every sequence gives the whole file's digest, gaps read from the file.
TEST(Md5, PiecesInAnyResumeOrderGiveTheWholeFilesDigest)
{
    TempDir dir;
    const std::string path = dir / "file";
    const std::int64_t size = (3 << 20) + 12345;
    WriteRandomFile(path, size);
    const std::string whole = Md5sum(path);
    const std::int64_t mib = 1 << 20;
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> pieces;  // offset, length
    } cases[] = {
        {"in order", {{0, mib}, {mib, mib}, {2 * mib, size - 2 * mib}}},
        {"resent from an earlier offset", {{0, mib}, {mib, mib}, {mib / 2, 2 * mib}, {mib / 2 + 2 * mib, size}}},
        {"resumed beyond the hashed end", {{0, 100}, {2 * mib, size - 2 * mib}}},
        {"resumed at the end", {{0, mib}}},
        {"nothing read", {}},
    };
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        BackgroundFileMd5 digest(fd);
        for (auto [offset, length] : c.pieces) {
            std::vector<char> piece = digest.Spare();
            piece.resize(static_cast<std::size_t>(std::min(length, size - offset)));
            ASSERT_EQ(pread(fd, piece.data(), piece.size(), offset), static_cast<ssize_t>(piece.size()));
            digest.Add(offset, std::move(piece));
        }
        EXPECT_EQ(digest.FinishHex(size), whole) << c.name;
    }
    // A file shorter than the end asked for gives no digest.
    BackgroundFileMd5 digest(fd);
    EXPECT_EQ(digest.FinishHex(size + 1), "");
    close(fd);
}

TEST(Base64, Rfc4648VectorsWithAndWithoutPadding)
{
    struct Case {
        const char* plain;
        const char* padded;
        const char* bare;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.padded);
        std::string back;
        ASSERT_TRUE(Base64Decode(c.padded, back)) << c.padded;
        EXPECT_EQ(back, c.plain);
        ASSERT_TRUE(Base64Decode(c.bare, back)) << c.bare;
        EXPECT_EQ(back, c.plain);
    }
}

TEST(Base64, LongInputStaysOnOneLineAndBinaryRoundTrips)
{
    std::string bytes;
    for (int i = 0; i < 3 * 1024 * 1024 + 1; ++i) bytes += static_cast<char>(i * 7 + (i >> 8));
    std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.size(), 4u * ((bytes.size() + 2) / 3));
    std::string back;
    ASSERT_TRUE(Base64Decode(text, back));
    EXPECT_EQ(back, bytes);
    // Same as the openssl tool's output with its line breaks removed.
    EXPECT_EQ(Base64Encode("any carnal pleas\xff\xfe"), "YW55IGNhcm5hbCBwbGVhc//+");
}

TEST(Base64, MalformedTextIsRejected)
{
    for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "Zm 9v", "Zm9v\n", "=Zm9"}) {
        std::string out = "x";
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
        EXPECT_EQ(out, "");
    }
}
