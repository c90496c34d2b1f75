// The accelerated uploads an earlier run left staged, without a window: what
// a resume is handed, which of its ends forget the copies, what the notes of
// stopped uploads decide, and the deletion.
#include "tests/support/TempDir.h"
#include "upload/files/IncompleteUploads.h"
#include "upload/transfer/UploadTypes.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <utility>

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

// What a log-in finds, as the notes of stopped uploads tell it: a copy
// committed, perhaps committed (its commit unanswered) or aborted (its note
// no longer lists it) is never offered and goes with the settling; a copy an
// earlier upload left and a noted upload sent again is offered once, under
// that upload; the copies of an upload whose note was set aside stay
// untouched. The question names every file it would send, and a No names the
// files committed outside their release.
TEST(IncompleteUploadsTest, ACopyIsOfferedOnlyAsItsNoteSays)
{
    TempDir home;
    const std::string folder = AsperaStagingFolder(home.path());
    std::filesystem::create_directories(folder);
    const auto guid = [](int i) {
        char text[37];
        std::snprintf(text, sizeof text, "%08X-0000-0000-0000-000000000000", i);
        return std::string(text);
    };
    const auto stage = [&](const std::string& token, int i) {
        const std::string path = folder + AsperaStagedName(token, guid(i), "Take " + std::to_string(i), "WAV");
        WriteFile(path, "x");
        return path;
    };
    const std::string earlier = "0E0E0E0E-0000-1111-2222-333344445555";
    const std::string setAside = "0D0D0D0D-0000-1111-2222-333344445555";
    const std::string unnoted = "0C0C0C0C-0000-1111-2222-333344445555";
    const std::string committed = stage(kToken, 1), unanswered = stage(kToken, 2), listed = stage(kToken, 4),
                      aborted = stage(kToken, 5), sentAgain = stage(earlier, 6), keptAside = stage(setAside, 7),
                      plain = stage(unnoted, 8);
    const std::string unstagedSource = home / "music/Take 3.wav";

    AsperaUploadRecord note;
    note.uploadToken = kToken;
    note.isRelease = true;
    for (int i : {1, 2, 3, 4, 6})
        note.files.push_back({guid(i), ".WAV", "Take " + std::to_string(i), "Band",
                              i == 3   ? unstagedSource
                              : i == 6 ? sentAgain
                                       : home / "music/x.wav",
                              1});
    note.NoteCommitSent(guid(1));
    note.NoteCommitAnswer(guid(1), Success, true, "501");
    note.NoteCommitSent(guid(2));
    ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), note));
    WriteFile(AsperaRecordFolder(home.path()) + setAside + ".upload", "upload=" + setAside + "\nrelease=maybe\nend\n");

    IncompleteUploads incomplete;
    ASSERT_TRUE(incomplete.Find(home.path()));
    std::set<std::pair<std::string, std::string>> offered;  // token, staged path or source
    for (const StagedUpload& found : incomplete.Found())
        offered.emplace(found.uploadToken, found.stagedPath.empty() ? found.source : found.stagedPath);
    EXPECT_EQ(offered, (std::set<std::pair<std::string, std::string>>{
                           {kToken, listed}, {kToken, sentAgain}, {kToken, unstagedSource}, {unnoted, plain}}));
    EXPECT_NE(incomplete.UnconfirmedText().find("\nTake 2"), std::string::npos) << incomplete.UnconfirmedText();
    const std::string question = incomplete.OfferQuestion();
    for (const char* named :
         {"\nTake 3 (", "\nTake 4", "\nTake 6", "\nTake 8", "their release will be committed:\nTake 1"})
        EXPECT_NE(question.find(named), std::string::npos) << named << " in " << question;
    EXPECT_NE(question.find(unstagedSource), std::string::npos);

    const std::string standing = incomplete.DeleteFound();
    EXPECT_NE(standing.find("their release was not committed:\nTake 1"), std::string::npos) << standing;
    for (const std::string& gone : {committed, unanswered, listed, aborted, sentAgain, plain})
        EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    EXPECT_TRUE(std::filesystem::exists(keptAside));
    EXPECT_FALSE(std::filesystem::exists(AsperaRecordFolder(home.path()) + kToken + ".upload"));
    EXPECT_TRUE(std::filesystem::exists(AsperaRecordFolder(home.path()) + setAside + ".upload"));
}
