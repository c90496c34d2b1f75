// The accelerated uploads an earlier run left staged, without a window: what
// a resume is handed, which of its ends forget the copies, and the deletion.
#include "tests/support/TempDir.h"
#include "upload/files/IncompleteUploads.h"
#include "upload/transfer/UploadTypes.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kToken = "0A1B2C3D-0000-1111-2222-333344445555";

std::string Staged(const std::string& home, int i)
{
    char guid[37];
    std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", i);
    const std::string path =
        AsperaStagingFolder(home) + AsperaStagedName(kToken, guid, "Take " + std::to_string(i), "WAV");
    WriteFile(path, "x");
    return path;
}

}  // namespace

TEST(IncompleteUploadsTest, AResumeIsHandedEveryFoundCopyAndOnlyACompleteOneForgetsThem)
{
    TempDir home;
    std::filesystem::create_directories(AsperaStagingFolder(home.path()));
    Staged(home.path(), 1);
    Staged(home.path(), 2);

    const struct {
        int result;
        bool forgotten;
        bool told;
    } cases[] = {
        {17, true, false},                   // the new release's id
        {kUploadAllNoRelease, true, false},  // every file, no release asked for
        {kUploadCancelled, false, false},    // kept quietly
        {kUploadReleaseNotCommitted, false, true},
        {kUploadSomeFailed, false, true},
        {kUploadOtherEnd, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        IncompleteUploads incomplete;
        ASSERT_TRUE(incomplete.Find(home.path()));
        const AsperaUploadJob job = incomplete.ResumeJob();
        EXPECT_TRUE(job.resumeMode);
        EXPECT_EQ(job.fileCount, 2);
        ASSERT_EQ(job.resume.size(), 2u);
        EXPECT_EQ(job.resume[0].uploadToken, kToken);
        EXPECT_EQ(incomplete.ResumeEnded(c.result), c.told);
        EXPECT_EQ(incomplete.Found().empty(), c.forgotten);
    }
}

TEST(IncompleteUploadsTest, DeletionRemovesExactlyTheFoundCopies)
{
    TempDir home;
    const std::string folder = AsperaStagingFolder(home.path());
    std::filesystem::create_directories(folder);
    IncompleteUploads incomplete;
    EXPECT_FALSE(incomplete.Find(home.path()));

    const std::string first = Staged(home.path(), 1);
    WriteFile(folder + "notes.txt", "not an upload");
    ASSERT_TRUE(incomplete.Find(home.path()));
    const std::string later = Staged(home.path(), 2);  // staged after the search
    incomplete.DeleteFound();
    EXPECT_TRUE(incomplete.Found().empty());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(later));
    EXPECT_TRUE(std::filesystem::exists(folder + "notes.txt"));
}
