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
