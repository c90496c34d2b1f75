// Every reader of whole files (settings, presets, delivery XML, playlists)
// takes regular files up to a cap and refuses anything else at once.
#include "platform/fs/AtomicFile.h"
#include "platform/xml/XmlFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::TempDir;
using plenk::test::WriteFile;

TEST(ReadWholeFile, RefusesFifosDevicesAndOversizeFilesWithoutBlocking)
{
    TempDir dir;
    const std::string fifo = dir / "config.xml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir / "huge.xml";
    WriteFile(sparse, "<a/>");
    ASSERT_EQ(truncate(sparse.c_str(), static_cast<off_t>(platform::kMaxWholeFileBytes) + 1), 0);
    const std::string small = dir / "small.xml";
    WriteFile(small, "<a>b</a>");

    // A FIFO without a writer would block a plain read forever; /dev/zero
    // would grow the reader without end.
    for (const std::string& path : {fifo, std::string("/dev/zero"), sparse, dir.path()}) {
        SCOPED_TRACE(path);
        std::string bytes = "untouched", error;
        EXPECT_FALSE(platform::ReadWholeFile(path, bytes, &error));
        EXPECT_EQ(bytes, "untouched");
        EXPECT_FALSE(error.empty());
        platform::XmlFile xml;
        EXPECT_FALSE(xml.Load(path, &error));
    }
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(small, bytes));
    EXPECT_EQ(bytes, "<a>b</a>");
    EXPECT_FALSE(platform::ReadWholeFile(small, bytes, nullptr, 7)) << "one byte over a smaller cap";
    platform::XmlFile xml;
    EXPECT_TRUE(xml.Load(small));
}
