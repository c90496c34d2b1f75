// The upload start without a window: the ID edit's rules per edition, the
// copy of a record into the transfer arrays and what each transfer result
// does to the page.
#include "core/settings/AgentSettings.h"
#include "tests/support/TempDir.h"
#include "upload/files/TransferRowCopy.h"
#include "upload/files/UploadHandOver.h"
#include "upload/transfer/UploadTypes.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace plenk;

namespace {

// One row of the ID edit's table. `title` and `releaseFlag` are not compared for a Refuse step,
// where the message is checked instead.
struct StartCase {
    const char* edition;
    const char* idText;
    UploadStartChoice::Step step;
    const char* title;
    bool releaseFlag;
};

// Sets the one edition flag whose name matches and clears the other three, so no case can run
// under two editions at once. A misspelt name would give settings with all four flags false.
AgentSettings Edition(const std::string& name)
{
    AgentSettings settings;
    settings.is_holven = name == "holven";
    settings.is_zeph = name == "zeph";
    settings.is_music = name == "music";
    settings.is_advertising = name == "advertising";
    return settings;
}

// A record whose column c holds "c<c>", except the number columns.
std::vector<std::string> NumberedRow(int columns)
{
    // The text tells its own column, so a value that lands in the wrong array shows where it came
    // from: "c27" can only be column 27.
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) row.push_back("c" + std::to_string(c));
    return row;
}

}  // namespace

TEST(UploadStartChoiceTest, EditionRulesOfTheIdEdit)
{
    using S = UploadStartChoice;
    // The placeholder text counts as empty only where an ID is needed, and there without regard to
    // case. In the music edition it stays the title and merely keeps the release flag off, just as
    // an empty text does. The zeph edition uploads "S-99" with the flag off, while holven sets it
    // for "N-4711".
    const StartCase cases[] = {
        {"holven", "", S::Refuse, "", false},
        {"holven", "Please provide a Nominee ID", S::Refuse, "", false},
        {"holven", "PLEASE PROVIDE A NOMINEE ID", S::Refuse, "", false},
        {"holven", "N-4711", S::Upload, "N-4711", true},
        {"zeph", "", S::AskSubmissionId, "", false},
        {"zeph", "LEAVE BLANK IF NOT A RELEASE", S::AskSubmissionId, "", false},
        {"zeph", "S-99", S::Upload, "S-99", false},
        {"music", "Leave blank if not a release", S::Upload, "Leave blank if not a release", false},
        {"music", "", S::Upload, "", false},
        {"music", "Best Of", S::Upload, "Best Of", true},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.edition) + " / " + c.idText);
        const S choice = ChooseUploadStart(UploadPageKind::Release, Edition(c.edition), c.idText);
        EXPECT_EQ(choice.step, c.step);
        // A refusal carries nothing but its message, so the checks of title and flag are skipped.
        if (c.step == S::Refuse) {
            EXPECT_EQ(choice.message, "Please provide a unique Nominee ID to upload this album!");
            continue;
        }
        EXPECT_EQ(choice.title, c.title);
        EXPECT_EQ(choice.releaseFlag, c.releaseFlag);
    }
    // Orders know no edition rule: the hidden edit's text is the title.
    for (const char* edition : {"holven", "zeph", "advertising"}) {
        // The editions that refuse or ask for an ID on the release page go straight to Upload
        // here, placeholder or not. The placeholder still decides the flag: off for it, on for
        // "Spring Spots".
        const S order = ChooseUploadStart(UploadPageKind::Order, Edition(edition), "Leave blank if not a release");
        EXPECT_EQ(order.step, S::Upload);
        EXPECT_FALSE(order.releaseFlag);
        EXPECT_TRUE(ChooseUploadStart(UploadPageKind::Order, Edition(edition), "Spring Spots").releaseFlag);
    }
}

TEST(TransferRowCopyTest, AReleaseRowFillsBothWindowsArrays)
{
    std::vector<std::string> row = NumberedRow(kUploadListColumnCount);
    // These two columns end up as numbers. Leading spaces are skipped and reading stops at the
    // first character that is no digit, so "  2 of 3" gives 2; "x7" does not begin with a number
    // and gives 0.
    row[kUploadDiscNumber] = "  2 of 3";
    row[kUploadTrackNumber] = "x7";
    // Release column -> array, as the transfer windows read them.
    const std::vector<std::pair<int, TransferTextArray TransferFileArrays::*>> expected = {
        {2, &TransferFileArrays::FileFormats},
        {5, &TransferFileArrays::FilePaths},
        {27, &TransferFileArrays::FileISRCCodes},
        {48, &TransferFileArrays::FileUPCs},
        {71, &TransferFileArrays::FileMetaTypeIds},
        {49, &TransferFileArrays::FileVersions},
        {10, &TransferFileArrays::FileTitles},
        {11, &TransferFileArrays::FileArtists},
        {50, &TransferFileArrays::FileArtistTypes},
        {15, &TransferFileArrays::FileContributingArtists},
        {12, &TransferFileArrays::FileAlbums},
        {51, &TransferFileArrays::FileAlbumReleaseYears},
        {52, &TransferFileArrays::FileCopyrightDates},
        {53, &TransferFileArrays::FileReleaseYears},
        {28, &TransferFileArrays::FileGenres},
        {32, &TransferFileArrays::FileLanguages},
        {13, &TransferFileArrays::FileSongwriters},
        {26, &TransferFileArrays::FileComposers},
        {64, &TransferFileArrays::FileProductionCompanies},
        {35, &TransferFileArrays::FileProducers},
        {34, &TransferFileArrays::FileDirectors},
        {54, &TransferFileArrays::FileCinematographers},
        {55, &TransferFileArrays::FileChoreographers},
        {56, &TransferFileArrays::FileSpecialFX},
        {57, &TransferFileArrays::FileProductionHouses},
        {37, &TransferFileArrays::FileDistributors},
        {14, &TransferFileArrays::FilePublishers},
        {58, &TransferFileArrays::FileRightsSocieties},
        {33, &TransferFileArrays::FileArtistNationalities},
        {29, &TransferFileArrays::FileLengths},
        {59, &TransferFileArrays::FileVideoFormats},
        {60, &TransferFileArrays::FileVideoAspects},
        {61, &TransferFileArrays::FileFrameRates},
        {62, &TransferFileArrays::FileClosedCaptions},
        {63, &TransferFileArrays::FileAudioConfigs},
        {36, &TransferFileArrays::FileFundings},
        {41, &TransferFileArrays::FileMAPLMusic},
        {42, &TransferFileArrays::FileMAPLArtist},
        {43, &TransferFileArrays::FileMAPLProduction},
        {44, &TransferFileArrays::FileMAPLLyrics},
        {68, &TransferFileArrays::FileFacilities},
        {69, &TransferFileArrays::FileDirections},
        {18, &TransferFileArrays::FileWebsites},
        {19, &TransferFileArrays::FileVideoLinks},
        {20, &TransferFileArrays::FilePublicities},
        {21, &TransferFileArrays::FileCopyrightOwners},
        {23, &TransferFileArrays::FileBPMs},
        {24, &TransferFileArrays::FileIntros},
        {25, &TransferFileArrays::FileOutros},
        {39, &TransferFileArrays::FileCaptions},
        {45, &TransferFileArrays::FileIsShared},
        {66, &TransferFileArrays::FileBitDepths},
        {67, &TransferFileArrays::FileGridNumbers},
        {70, &TransferFileArrays::FileLyricsRatings},
    };
    // Both windows must get the same 54 text columns; the asset GUID is the one value here that
    // depends on the window.
    for (TransferWindowKind window : {TransferWindowKind::Web, TransferWindowKind::Accelerated}) {
        auto arrays = std::make_unique<TransferFileArrays>();
        // Simulates arrays used before. The web window must get this entry emptied and the
        // accelerated one must get column 8 written over it; if the copy merely skipped the GUID
        // for the web window, the old text would go along with the new file.
        arrays->FileAssetGuids[3] = "left from an earlier upload";
        arrays->FileISCIs[3] = "";
        // Entry 3 is used rather than 0, so a copy that ignored the index would fail, and entry 2
        // can show that the neighbour is not written.
        CopyRowToTransferArrays(UploadPageKind::Release, window, row, 3, *arrays);
        for (const auto& [column, array] : expected) {
            SCOPED_TRACE(column);
            EXPECT_EQ(((*arrays).*array)[3], "c" + std::to_string(column));
            EXPECT_EQ(((*arrays).*array)[2], "");  // other entries untouched
        }
        EXPECT_EQ(arrays->FileDiscNumbers[3], 2);
        EXPECT_EQ(arrays->FileTrackNumbers[3], 0);
        EXPECT_EQ(arrays->FileAssetGuids[3], window == TransferWindowKind::Accelerated ? "c8" : "");
        // The order arrays stay empty for a release file.
        EXPECT_EQ(arrays->FileISCIs[3], "");
        EXPECT_EQ(arrays->FileOrderTitles[3], "");
    }
    // The rest of the record is handed to no window.
    std::set<int> copied = {8, 30, 31};
    for (const auto& entry : expected) copied.insert(entry.first);
    EXPECT_EQ(copied.size(), 57u);
    // The 15 columns that go nowhere. Together with the 57 copied ones they account for columns 0
    // to 71, so a newly added column has to be put on one side or the other.
    for (int column : {0, 1, 3, 4, 6, 7, 9, 16, 17, 22, 38, 40, 46, 47, 65}) EXPECT_EQ(copied.count(column), 0u);
}

TEST(TransferRowCopyTest, AnOrderRowFillsBothWindowsArrays)
{
    const std::vector<std::string> row = NumberedRow(kOrderListColumnCount);
    // Order columns have their own numbering and partly their own arrays. The file title comes
    // from column 1 here and from column 10 on the release page, while column 10 of an order goes
    // to FileISCIs. Formats, paths and the asset GUID sit in columns 2, 5 and 8 on both pages.
    const std::vector<std::pair<int, TransferTextArray TransferFileArrays::*>> expected = {
        {1, &TransferFileArrays::FileTitles},
        {2, &TransferFileArrays::FileFormats},
        {5, &TransferFileArrays::FilePaths},
        {10, &TransferFileArrays::FileISCIs},
        {11, &TransferFileArrays::FileBrands},
        {12, &TransferFileArrays::FileOrderTitles},
        {13, &TransferFileArrays::FileOrderNumbers},
        {14, &TransferFileArrays::FileOrderProductionHouses},
        {15, &TransferFileArrays::FileOrderLengths},
        {17, &TransferFileArrays::FileDocumentTitles},
        {18, &TransferFileArrays::FileOrderAlbums},
        {19, &TransferFileArrays::FileOrderCaptions},
        {20, &TransferFileArrays::FileOrderIsShared},
        {23, &TransferFileArrays::FileClosedCaptions},
        {24, &TransferFileArrays::FileAudioConfigs},
        {25, &TransferFileArrays::FileVideoFormats},
        {26, &TransferFileArrays::FileFrameRates},
        {27, &TransferFileArrays::FileLanguages},
        {28, &TransferFileArrays::FileBitDepths},
        {29, &TransferFileArrays::FileTelecasterNumbers},
        {30, &TransferFileArrays::FileSOMs},
        {31, &TransferFileArrays::FileEOMs},
        {32, &TransferFileArrays::FileDurations},
        {33, &TransferFileArrays::FileOrderProducers},
        {34, &TransferFileArrays::FileOrderDistributors},
        {35, &TransferFileArrays::FileOrderDirectors},
        {36, &TransferFileArrays::FileMetaTypeIds},
    };
    for (TransferWindowKind window : {TransferWindowKind::Web, TransferWindowKind::Accelerated}) {
        auto arrays = std::make_unique<TransferFileArrays>();
        // Marks an array that an order has no column for. Unlike the asset GUID, which is emptied
        // for the web window, such an entry must come through the copy as it was.
        arrays->FileArtists[0] = "kept";
        CopyRowToTransferArrays(UploadPageKind::Order, window, row, 0, *arrays);
        for (const auto& [column, array] : expected) {
            SCOPED_TRACE(column);
            EXPECT_EQ(((*arrays).*array)[0], "c" + std::to_string(column));
        }
        EXPECT_EQ(arrays->FileAssetGuids[0], window == TransferWindowKind::Accelerated ? "c8" : "");
        EXPECT_EQ(arrays->FileArtists[0], "kept");  // a release array: an order leaves it alone
        EXPECT_EQ(arrays->FileDiscNumbers[0], 0);
    }
}

TEST(TransferRowCopyTest, EveryRowInRowOrder)
{
    UploadPageModel model(UploadPageKind::Release);
    // AppendRow returns the index of the new row, which SetText then fills. No file is expected at
    // these three paths, which gives the case of a size that cannot be read.
    for (int i = 0; i < 3; ++i) model.SetText(model.AppendRow(), kUploadPath, "/f/" + std::to_string(i));
    test::TempDir dir;
    test::WriteFile(dir / "five.wav", "12345");
    model.SetText(model.AppendRow(), kUploadPath, dir / "five.wav");
    // A path that exists but is a folder, to tell "is there" from "is a regular file" in the size
    // check below.
    model.SetText(model.AppendRow(), kUploadPath, dir.path());
    auto arrays = std::make_unique<TransferFileArrays>();
    // The return value is the number of rows copied, and row i goes to entry i. Entry 5, just past
    // the last row, must stay empty.
    EXPECT_EQ(CopyRowsToTransferArrays(model, TransferWindowKind::Web, *arrays), 5);
    EXPECT_EQ(arrays->FilePaths[0], "/f/0");
    EXPECT_EQ(arrays->FilePaths[2], "/f/2");
    EXPECT_EQ(arrays->FilePaths[5], "");
    // The size each file has as it is handed over; none for what is no regular file.
    EXPECT_EQ(arrays->FileSizes[0], -1);
    // The five bytes of "12345". A size of -1 marks a file that has none to give, which keeps it
    // apart from an empty file of size 0.
    EXPECT_EQ(arrays->FileSizes[3], 5);
    EXPECT_EQ(arrays->FileSizes[4], -1);
}

// One transfer result on one page and window. The order of `actions` must match the array the test
// builds from the outcome's fields, since the two are compared position by position.
struct OutcomeCase {
    UploadPageKind kind;
    TransferWindowKind window;
    int result;
    // reset, chunk, page, paths, placeholder, remove uploaded, first row
    std::array<bool, 7> actions;
    const char* message;  // before the support text; "" none
    const char* errorLog;
};

TEST(UploadOutcomeTest, EachResultOnEachPageAndWindow)
{
    const auto R = UploadPageKind::Release;
    const auto O = UploadPageKind::Order;
    const auto W = TransferWindowKind::Web;
    const auto A = TransferWindowKind::Accelerated;
    const char* someFailed =
        "Some files failed to upload, they have been left in the upload window. Please review & "
        "attempt to re-upload. ";
    const char* allFailed = "All of the files failed to upload. Please review & attempt to re-upload. ";
    const char* unknown = "An Unknown error occured during the upload. Please review, attempt to re-upload. ";
    // Results of 0 and above reset the page and open the created one; -4 resets it without opening
    // anything. Below that the page is kept, the uploaded rows leave, and the accelerated window
    // also writes its paths back. The chunk folder is emptied with each reset except on the
    // release page's web window. Only -7 restores the ID placeholder, and the two unknown errors,
    // -11 and -1, leave the selection alone.
    const OutcomeCase cases[] = {
        {R, W, 12, {1, 0, 1, 0, 0, 0, 0}, "", ""},
        {R, A, 12, {1, 1, 1, 0, 0, 0, 0}, "", ""},
        {O, W, 0, {1, 1, 1, 0, 0, 0, 0}, "", ""},
        {O, A, 7, {1, 1, 1, 0, 0, 0, 0}, "", ""},
        {R, W, -4, {1, 0, 0, 0, 0, 0, 0}, "", ""},
        {R, A, -4, {1, 1, 0, 0, 0, 0, 0}, "", ""},
        {O, W, -4, {1, 1, 0, 0, 0, 0, 0}, "", ""},
        {R, W, -6, {0, 0, 0, 0, 0, 1, 1}, someFailed, ""},
        {R, A, -6, {0, 0, 0, 1, 0, 1, 1}, someFailed, ""},
        {O, A, -6, {0, 0, 0, 1, 0, 1, 1}, someFailed, ""},
        {R,
         W,
         -7,
         {0, 0, 0, 0, 1, 1, 1},
         "Some files failed to upload, they have been left in the upload window. Please review & attempt to "
         "re-upload and add them to your release from the website. ",
         ""},
        {O,
         W,
         -7,
         {0, 0, 0, 0, 1, 1, 1},
         "Some files failed to upload, they have been left in the upload window. Please review & attempt to "
         "re-upload and add them to your order from the website. ",
         ""},
        // After every ending the committed files leave the list, so uploading again never commits them twice.
        {R, W, -8, {0, 0, 0, 0, 0, 1, 1}, allFailed, ""},
        {R, A, -8, {0, 0, 0, 1, 0, 1, 1}, allFailed, ""},
        {O, A, -8, {0, 0, 0, 1, 0, 1, 1}, allFailed, ""},
        {R, W, -5, {0, 0, 0, 0, 0, 1, 1}, "", ""},
        {R, A, -5, {0, 0, 0, 1, 0, 1, 1}, "", ""},
        {O, W, -5, {0, 0, 0, 0, 0, 1, 1}, "", ""},
        {O, A, -5, {0, 0, 0, 1, 0, 1, 1}, "", ""},
        {R,
         W,
         -9,
         {0, 0, 0, 0, 0, 1, 1},
         "The release could not be created but the files have been uploaded. ",
         "PLENK Manager: DLGUploadAsset: Failed to Commit the Release"},
        {R,
         A,
         -9,
         {0, 0, 0, 1, 0, 1, 1},
         "The release could not be created but the files have been uploaded. ",
         "PLENK Manager: DLGUploadAsset: ASPERA: Failed to Commit the Release"},
        {O,
         W,
         -9,
         {0, 0, 0, 0, 0, 1, 1},
         "The order could not be created but the files have been uploaded. ",
         "PLENK Manager: DLGUploadAsset: Failed to Commit the Order"},
        {O,
         A,
         -9,
         {0, 0, 0, 1, 0, 1, 1},
         "The order could not be created but the files have been uploaded. ",
         "PLENK Manager: DLGUploadAsset: ASPERA: Failed to Commit the Order"},
        {R, W, -11, {0, 0, 0, 0, 0, 1, 0}, unknown, "PLENK Manager: DLGUploadAsset: Unknown Upload Error"},
        {O, A, -1, {0, 0, 0, 1, 0, 1, 0}, unknown, "PLENK Manager: DLGUploadAsset: ASPERA: Unknown Upload Error"},
    };
    const std::string support = "If you have any questions please call Support at 1 in North America or 2 in Europe.";
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + (c.kind == R ? " release" : " order") +
                     (c.window == A ? " accelerated" : " web"));
        const UploadOutcome o = UploadOutcomeFor(c.kind, c.window, c.result, support);
        // Gathers the seven flags in the order of OutcomeCase::actions, so a single comparison
        // covers them all and also catches a flag that is set where the case expects none.
        const std::array<bool, 7> actions = {o.resetPage,         o.emptyChunkFolder,     o.openCreatedPage,
                                             o.writeBackAllPaths, o.restoreIdPlaceholder, o.removeUploadedRows,
                                             o.selectFirstRow};
        EXPECT_EQ(actions, c.actions);
        // The support text is added only to a message that has words of its own. For an empty one,
        // as with -5, the outcome must be empty too, not the support sentence alone.
        EXPECT_EQ(o.message, *c.message ? c.message + support : "");
        EXPECT_EQ(o.errorLog, c.errorLog);
    }
}

// A release (or order) commit that went out without an answer may have made
// the release: the message says so, never that it could not be created.
TEST(UploadOutcomeTest, AReleaseCommitWithoutAnAnswerMayStillHaveMadeTheRelease)
{
    const std::string support = "If you have any questions please call Support at 1 in North America or 2 in Europe.";
    for (const UploadPageKind kind : {UploadPageKind::Release, UploadPageKind::Order}) {
        for (const TransferWindowKind window : {TransferWindowKind::Web, TransferWindowKind::Accelerated}) {
            const std::string name = kind == UploadPageKind::Release ? "release" : "order";
            SCOPED_TRACE(name + (window == TransferWindowKind::Web ? " web" : " accelerated"));
            // The two calls differ only in the flag for an unanswered commit. It may change the
            // wording and nothing else: the rows that leave and the logged error have to be the
            // same for both, as checked below.
            const UploadOutcome unanswered = UploadOutcomeFor(kind, window, kUploadReleaseNotCommitted, support, true);
            const UploadOutcome refused = UploadOutcomeFor(kind, window, kUploadReleaseNotCommitted, support, false);
            EXPECT_EQ(unanswered.message, "The " + name +
                                              " may still have been created, but the service did not confirm it; the "
                                              "files have been uploaded. Please check your account before creating "
                                              "it again. " +
                                              support);
            EXPECT_EQ(refused.message,
                      "The " + name + " could not be created but the files have been uploaded. " + support);
            EXPECT_EQ(unanswered.removeUploadedRows, refused.removeUploadedRows);
            EXPECT_EQ(unanswered.errorLog, refused.errorLog);
        }
    }
}

// A row follows its file's staged copy while the copy exists, and is back at
// the user's file once the copy is gone.
TEST(UploadOutcomeTest, ARowFollowsItsStagedCopyUntilTheCopyGoes)
{
    test::TempDir dir;
    const std::string user = dir / "song.wav";
    const std::string copy = dir / "staged.wav";
    test::WriteFile(user, "user");
    test::WriteFile(copy, "copy");
    // `listed` is the path the row shows before the step and `reported` the one the window hands
    // back. `userFile` is passed in and out of the call, so what it holds after the step is part
    // of the result.
    struct Step {
        const char* name;
        std::string listed, reported;
        bool copyExists;
        std::string expected, userFileAfter;
    };
    // The steps build on each other. The second moves the row to the copy and remembers the user's
    // file; the third must keep that memory although the listed path is already the copy; the
    // fourth finds the copy gone, returns to the remembered file and clears the memory. Reordering
    // them would change what each one starts with.
    const Step steps[] = {
        {"never staged", user, user, true, user, ""},
        {"failed, copy kept", user, copy, true, copy, user},
        {"sent from the copy, failed again", copy, copy, true, copy, user},
        {"aborted, copy removed", copy, copy, false, user, ""},
        {"the window reports nothing", user, "", true, user, ""},
    };
    // Declared outside the loop on purpose of the sequence: the fourth step can only find its way
    // back through the value the second one left here.
    std::string userFile;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Removed before the call, because the call decides by what is on disk at that moment. The
        // other steps leave the disk as it is.
        if (!step.copyExists) std::filesystem::remove(copy);
        EXPECT_EQ(ListedPathAfterUpload(step.listed, step.reported, userFile), step.expected);
        EXPECT_EQ(userFile, step.userFileAfter);
    }
}

TEST(UploadOutcomeTest, OnlyCommittedFilesLeave)
{
    AgentSettings settings;
    settings.support_text_north_america = "+1 800 555 0170";
    settings.support_text_europe = "+44 20 7946 0170";
    EXPECT_EQ(UploadSupportText(settings),
              "If you have any questions please call Support at +1 800 555 0170 in North "
              "America or +44 20 7946 0170 in Europe.");
    std::array<int, kMaxTransferFiles> results{};
    // Chunked, award and accelerated: 2 failed, 4 cancelled; socket: 4 failed, 6 cancelled; 0 never sent.
    results = {kFileResultUploaded, kFileResultFailed,      kFileResultUploaded,  kSocketResultFailed,
               kFileResultUploaded, kSocketResultCancelled, kFileResultCancelled, kFileResultNone};
    EXPECT_EQ(UploadedRows(results, 8), (std::vector<int>{0, 2, 4}));
    // The count limits the search to the first rows. With 2, the uploaded entries at 2 and 4 lie
    // beyond the list and must not be returned, as removing them would address rows that do not
    // exist.
    EXPECT_EQ(UploadedRows(results, 2), (std::vector<int>{0}));
}

// A file whose commit went out unanswered stays listed whatever the result,
// its row marked, and the message names each such file, saying the service
// may hold it and to check the account, after the result's own words (a
// failure's words only where other files failed).
TEST(UploadOutcomeTest, UnconfirmedFilesStayListedAndAreNamed)
{
    const std::string support = "If you have any questions please call Support at 1 in North America or 2 in Europe.";
    std::array<int, kMaxTransferFiles> results{};
    // One of each kind that matters: the uploaded file may leave, the failed one may not, and the
    // two unconfirmed ones must show up in UnconfirmedRows but never in UploadedRows. A count of 3
    // cuts off the last entry, so only row 1 remains.
    results = {kFileResultUploaded, kFileResultUnconfirmed, kFileResultFailed, kFileResultUnconfirmed};
    EXPECT_EQ(UnconfirmedRows(results, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(UnconfirmedRows(results, 3), (std::vector<int>{1}));
    EXPECT_EQ(UploadedRows(results, 4), (std::vector<int>{0}));

    // The first name contains a comma itself, which is why each name is put in quotes: without
    // them the list would read as three files.
    const std::vector<std::string> names = {"Song, One - Artist", "Two - Artist"};
    const std::string named =
        "The service did not confirm the upload of \"Song, One - Artist\", \"Two - Artist\"; it may already hold "
        "these files, which have been left in the upload window marked as possibly uploaded. Please check your "
        "account before uploading them again.";
    EXPECT_EQ(UnconfirmedFilesText(names), named);
    // A single name changes the wording throughout, "this file", "has" and "it" in place of the
    // plural forms.
    EXPECT_EQ(UnconfirmedFilesText({"One"}),
              "The service did not confirm the upload of \"One\"; it may already hold this file, which has been left "
              "in the upload window marked as possibly uploaded. Please check your account before uploading it "
              "again.");
    // A resumed upload lists no row for them: its text says none.
    EXPECT_EQ(ResumedUnconfirmedFilesText(names),
              "The service did not answer the commit of \"Song, One - Artist\", \"Two - Artist\"; it may already "
              "hold these files. Please check your account before uploading them again.");
    EXPECT_EQ(ReuploadQuestion({"One"}),
              "\"One\" may already be on the service: the earlier upload was not confirmed. Upload it again?");

    for (const UploadPageKind kind : {UploadPageKind::Release, UploadPageKind::Order}) {
        for (const TransferWindowKind window : {TransferWindowKind::Web, TransferWindowKind::Accelerated}) {
            // Covers endings that would normally reset the page, 12 and kUploadAllNoRelease, as
            // well as ones that keep it. A single unconfirmed file has to turn the former into the
            // latter, or its row would vanish with the reset.
            for (const int result :
                 {int(kUploadSomeFailed), int(kUploadSomeFailedRelease), int(kUploadAllFailedRelease),
                  int(kUploadCancelled), int(kUploadReleaseNotCommitted), int(kUploadAllNoRelease), 12}) {
                SCOPED_TRACE(std::to_string(result));
                // The same ending without unconfirmed names. It serves as the base for the
                // expected message and shows that the mark on the rows comes from the names alone.
                const UploadOutcome plain = UploadOutcomeFor(kind, window, result, support);
                const UploadOutcome o = UploadOutcomeFor(kind, window, result, support, false, names);
                EXPECT_TRUE(o.markUnconfirmedRows);
                EXPECT_FALSE(plain.markUnconfirmedRows);
                EXPECT_TRUE(o.removeUploadedRows);
                EXPECT_FALSE(o.resetPage) << "the page keeps the unconfirmed rows";
                EXPECT_FALSE(o.openCreatedPage);
                // No failed names are passed in this test, so for these three results the failure
                // words must drop out altogether and only the unconfirmed paragraph is left.
                const bool failure = result == kUploadSomeFailed || result == kUploadSomeFailedRelease ||
                                     result == kUploadAllFailedRelease;
                // The support text must appear once. For kUploadReleaseNotCommitted the plain
                // message already ends with it, so the named paragraph follows after a blank line
                // without it; for kUploadCancelled there is no plain message, so the named
                // paragraph brings the support text itself.
                const std::string expected = plain.message.empty() || plain.resetPage || failure
                                                 ? named + " " + support
                                                 : plain.message + "\n\n" + named;
                EXPECT_EQ(o.message, expected);
                EXPECT_NE(o.message.find(named), std::string::npos);
            }
        }
    }
}

// The failure paragraph tells to upload again: where every failed file is
// unconfirmed it is left out, and where files failed besides, it names only
// those, and the unconfirmed paragraph names its own.
TEST(UploadOutcomeTest, TheFailureParagraphNamesOnlyTheFilesThatFailed)
{
    const std::string support = "If you have any questions please call Support at 1 in North America or 2 in Europe.";
    const std::string unconfirmed = UnconfirmedFilesText({"One - Artist"});
    const std::string someFailed =
        "Some files failed to upload, they have been left in the upload window. Please "
        "review & attempt to re-upload. " +
        support;
    const std::string someFailedRelease =
        "Some files failed to upload, they have been left in the upload window. Please review & attempt to re-upload "
        "and add them to your release from the website. " +
        support;
    const std::string namedFailed =
        "Some files failed to upload (\"Two - Artist\"), they have been left in the upload "
        "window. Please review & attempt to re-upload. " +
        support;
    const std::string namedFailedRelease =
        "Some files failed to upload (\"Two - Artist\"), they have been left in the upload window. Please review & "
        "attempt to re-upload and add them to your release from the website. " +
        support;
    // Failed names are used only when unconfirmed files exist as well; with failures alone the
    // general wording stays. In the last case kUploadAllFailedRelease gives the "Some files" text,
    // because "All of the files failed" would be wrong for the file that may have arrived.
    const struct {
        const char* name;
        int result;
        std::vector<std::string> unconfirmed, failed;
        std::string message;
    } cases[] = {
        {"all refused", kUploadSomeFailed, {}, {"Two - Artist"}, someFailed},
        {"all unconfirmed", kUploadSomeFailed, {"One - Artist"}, {}, unconfirmed + " " + support},
        {"mixed", kUploadSomeFailed, {"One - Artist"}, {"Two - Artist"}, namedFailed + "\n\n" + unconfirmed},
        {"all refused, release", kUploadSomeFailedRelease, {}, {"Two - Artist"}, someFailedRelease},
        {"all unconfirmed, release", kUploadSomeFailedRelease, {"One - Artist"}, {}, unconfirmed + " " + support},
        {"mixed, release",
         kUploadSomeFailedRelease,
         {"One - Artist"},
         {"Two - Artist"},
         namedFailedRelease + "\n\n" + unconfirmed},
        {"every file refused",
         kUploadAllFailedRelease,
         {},
         {"Two - Artist"},
         "All of the files failed to upload. Please review & attempt to re-upload. " + support},
        {"every file unconfirmed", kUploadAllFailedRelease, {"One - Artist"}, {}, unconfirmed + " " + support},
        {"every file refused or unconfirmed",
         kUploadAllFailedRelease,
         {"One - Artist"},
         {"Two - Artist"},
         namedFailed + "\n\n" + unconfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadOutcome o = UploadOutcomeFor(UploadPageKind::Release, TransferWindowKind::Accelerated, c.result,
                                                 support, false, c.unconfirmed, c.failed);
        EXPECT_EQ(o.message, c.message);
        // The mark follows the unconfirmed list alone, so failed names by themselves must not set
        // it.
        EXPECT_EQ(o.markUnconfirmedRows, !c.unconfirmed.empty());
    }

    // The failed rows are the route's own failures: a socket file's 4 is a
    // failure, the other routes' 4 a cancel.
    std::array<int, kMaxTransferFiles> results{};
    // The second entry holds 4, which is both kFileResultCancelled and kSocketResultFailed. The
    // caller's third argument settles the meaning: asked for 2, only row 0 has failed; asked for
    // 4, only row 1 has. The unconfirmed entry and the socket cancel of 6 match neither.
    results = {kFileResultFailed, kFileResultCancelled, kFileResultUnconfirmed, kSocketResultCancelled};
    EXPECT_EQ(FailedRows(results, 4, kFileResultFailed), (std::vector<int>{0}));
    EXPECT_EQ(FailedRows(results, 4, kSocketResultFailed), (std::vector<int>{1}));
}
