// A file rewritten at every step keeps each version whole through a crash:
// the newest whole version is read, one torn by a crash gives way to the one
// before, and the file stays small however often it is rewritten.
#include "platform/fs/VersionedFile.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Latest(const std::string& path)
{
    std::string bytes;
    return platform::ReadLatestVersion(path, bytes) ? bytes : "(none)";
}

}  // namespace

TEST(VersionedFile, EachVersionIsWrittenInPlaceAndReadBackWhole)
{
    TempDir dir;
    const std::string path = dir / "record";
    ASSERT_TRUE(platform::WriteVersion(path, "first\n<reply/>"));
    const ino_t made = InodeOf(path);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string versions[] = {"second", "", std::string("with\0nul", 8), "fourth\n#step 1\n<reply/>"};
    for (const std::string& version : versions) {
        ASSERT_TRUE(platform::WriteVersion(path, version));
        EXPECT_EQ(Latest(path), version);
        // No rename: the folder's entry stays as it was synced when the file was made.
        EXPECT_EQ(InodeOf(path), made);
    }
}

TEST(VersionedFile, ATornVersionGivesWayToTheOneBeforeAndIsWrittenOver)
{
    TempDir dir;
    const std::string path = dir / "record";
    ASSERT_TRUE(platform::WriteVersion(path, "one"));
    ASSERT_TRUE(platform::WriteVersion(path, "two"));
    const std::string whole = ReadFile(path);
    // What a crash can leave after the whole versions: part of a frame's
    // head, a frame cut short, a frame whose bytes were not all written.
    const std::string torn[] = {"\x1fvers", "\x1fversion 5 ", "\x1fversion 5 1b3e7f00\nthr",
                                "\x1fversion 5 00000000\nthree", "garbage"};
    for (const std::string& tail : torn) {
        SCOPED_TRACE(tail);
        WriteFile(path, whole + tail);
        EXPECT_EQ(Latest(path), "two");
        ASSERT_TRUE(platform::WriteVersion(path, "three"));
        EXPECT_EQ(Latest(path), "three");
        ASSERT_TRUE(platform::WriteVersion(path, "four"));
        EXPECT_EQ(Latest(path), "four") << "a version after the torn one is not lost behind it";
    }
}

TEST(VersionedFile, PlainFilesAndLongHistories)
{
    TempDir dir;
    // A file written whole, as before versions: read as it is, then replaced.
    const std::string plain = dir / "plain";
    WriteFile(plain, "7\n-1\n0\n/tmp/a\n\n<reply/>");
    EXPECT_EQ(Latest(plain), "7\n-1\n0\n/tmp/a\n\n<reply/>");
    ASSERT_TRUE(platform::WriteVersion(plain, "newer"));
    EXPECT_EQ(Latest(plain), "newer");

    // Many versions: the file stays within its bound.
    const std::string busy = dir / "busy";
    const std::string reply(3000, 'r');
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(platform::WriteVersion(busy, std::to_string(i) + reply));
    EXPECT_EQ(Latest(busy), "499" + reply);
    EXPECT_LE(std::filesystem::file_size(busy), platform::kVersionedFileCompactBytes);

    EXPECT_EQ(Latest(dir / "missing"), "(none)");
    const std::string empty = dir / "empty";
    WriteFile(empty, "\x1fversion 3 00000000\nabc");
    EXPECT_EQ(Latest(empty), "(none)") << "no whole version";
}

// Versions are appended, so only the last can be torn by a crash: a frame
// damaged with whole ones after it (a flipped byte in its head or its bytes)
// is passed over, the newest whole version stands, and the next version
// keeps every whole one before it.
TEST(VersionedFile, ADamagedVersionWithWholeOnesAfterItIsPassedOver)
{
    TempDir dir;
    const std::string path = dir / "record";
    struct Damage {
        const char* name;
        int version;        // 1 the first
        std::size_t from;   // from the start of that version's frame
        char flip;
    };
    const Damage damages[] = {
        {"the first version's bytes", 1, 24, 0x01},
        {"the first version's frame mark", 1, 0, 0x01},
        {"the first version's length", 1, 9, 0x02},
        {"a middle version's bytes", 4, 24, 0x01},
        {"a middle version's checksum", 4, 12, 0x04},
        {"a middle version's length", 4, 9, 0x07},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove(path);
        std::vector<std::size_t> starts;
        for (int v = 1; v <= 8; ++v) {
            starts.push_back(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
            ASSERT_TRUE(platform::WriteVersion(path, "version " + std::to_string(v) + "\n<reply>bytes</reply>"));
        }
        std::string file = ReadFile(path);
        file[starts[damage.version - 1] + damage.from] ^= damage.flip;
        WriteFile(path, file);
        EXPECT_EQ(Latest(path), "version 8\n<reply>bytes</reply>") << "not the first version, not none";
        ASSERT_TRUE(platform::WriteVersion(path, "version 9"));
        EXPECT_EQ(Latest(path), "version 9");
        EXPECT_EQ(ReadFile(path).substr(0, file.size()), file) << "no whole version after the damage is cut away";
    }

    // Damage in the last version is what a crash leaves: the one before stands.
    std::filesystem::remove(path);
    ASSERT_TRUE(platform::WriteVersion(path, "one"));
    ASSERT_TRUE(platform::WriteVersion(path, "two"));
    std::string file = ReadFile(path);
    file.back() ^= 0x01;
    WriteFile(path, file);
    EXPECT_EQ(Latest(path), "one");
    // The only version damaged: none is whole.
    std::filesystem::remove(path);
    ASSERT_TRUE(platform::WriteVersion(path, "one"));
    file = ReadFile(path);
    file.back() ^= 0x01;
    WriteFile(path, file);
    EXPECT_EQ(Latest(path), "(none)");
}
