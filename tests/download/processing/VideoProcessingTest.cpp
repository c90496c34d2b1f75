// The video, image and document branches on real media made by ffmpeg and
// openssl, against the local service (delivery XML, captions over the socket route).
#include "core/util/Utility.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/ProcessingSteps.h"
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/TempFile.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/SpecialFiles.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <sys/stat.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Another file bound over `path` for the length of a test (tests run as
// root): what is written to `path` lands in `other`, and `path` can neither
// be renamed nor removed (EBUSY); `mounted` is false where that is not permitted.
class BoundFile final {
public:
    // A bind mount does not create its target, so `path` has to exist before this runs. The status
    // starts at -1 so that it reads as a failure unless the command reports 0. The paths stand in
    // single quotes in the shell line and must not contain one.
    BoundFile(const std::string& other, const std::string& path) : m_path(path)
    {
        int status = -1;
        RunCommand("mount --bind '" + other + "' '" + path + "' 2>/dev/null", &status);
        mounted = status == 0;
    }
    ~BoundFile()
    {
        // Unmounts only what this object mounted. While the mount stands, a remove_all of the
        // folder around `path` would fail with EBUSY, so the object has to end before the folder
        // is emptied again.
        if (mounted) RunCommand("umount '" + m_path + "' 2>/dev/null");
    }
    // A copy would unmount the same path a second time, so there is none.
    BoundFile(const BoundFile&) = delete;
    BoundFile& operator=(const BoundFile&) = delete;
    bool mounted = false;

private:
    std::string m_path;
};

// Both lists are compared with the observer's states as a whole, so order and number count too: a
// run ends in kItemProcessed whether it succeeded or failed.
const std::vector<int> kCompleteStates = {kItemProcessing, kItemComplete, kItemProcessed};
const std::vector<int> kFailedStates = {kItemProcessing, kItemFailed, kItemProcessed};

// The delivery XML stays inside the service's envelope; the contact lists sit right below it.
const std::string kDeliveryXmlWithDestinations =
    "<Video><MediaID>22</MediaID><Title>Clip</Title><PrimaryGfx>cover.jpg</PrimaryGfx></Video>"
    "<Destinations><Destination><ContactListID>1207</ContactListID><ContactListName>Ingest</ContactListName>"
    "</Destination></Destinations>";

// The element whatever namespace the envelope gives it.
std::string ElementText(const std::string& file, const std::string& name)
{
    // XPath's string() takes the first matching element in document order and gives empty text
    // when there is none, so a missing element shows as a mismatch against the wanted value rather
    // than as an error.
    return XPathText(file, "string(//*[local-name()=\"" + name + "\"])");
}

// Adds a short real video to the fixture, the source most of these tests deliver and the reference
// their placed files are compared with. The two helpers prepare the side files of a delivery: the
// caption the run fetches for itself and the set-up file that post-processing reads.
class VideoProcessingTest : public ProcessingTest {
protected:
    void SetUp() override
    {
        ProcessingTest::SetUp();
        MakeVideo(work / "plain.mov", 3);
    }

    // A caption the socket server serves, announced on the item.
    void AddCaption(DownloadItem& item, const std::string& serverName, bool served_ = true)
    {
        // Without this file the socket server has nothing under the announced name, which is how a
        // test gets a caption whose download fails.
        if (served_) WriteFile(served / serverName, "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420\n");
        item.caption.has_caption = 1;
        item.caption.server_file_name = serverName;
        item.caption.extension = ".scc";
        item.caption.MetaTypeID = 2431;
        // The size is read back from the file written above, so the write has to come first; a
        // caption that is not served announces 0.
        item.caption.FileSize = served_ ? static_cast<double>(fs::file_size(served / serverName)) : 0;
        // Follows the pattern of the transfer's own temporary names, the server name and a GUID
        // joined by an underscore. The name differs from run to run, so tests that need it read it
        // from the item.
        item.caption.temporary_path = Tmp() + "/" + serverName + "_" + CreateGuidText();
    }

    void WritePostProcessXml(const std::string& sd, const std::string& hd)
    {
        fs::create_directories(home / "data/config");
        // The contact list's id and name are those in kDeliveryXmlWithDestinations, so a delivery
        // answered with that XML finds its destination here. Which of the two folders is used goes
        // by the video's format, so a test with an HD video may leave `sd` empty.
        WriteFile(home / "data/config/postProcess.xml",
                  "<?xml version=\"1.0\"?>\n<PostProcess><Destinations><Destination><ContactListID>1207</ContactListID>"
                  "<ContactListName>Ingest</ContactListName><SDFolder>" +
                      sd + "</SDFolder><HDFolder>" + hd + "</HDFolder></Destination></Destinations></PostProcess>\n");
    }
};

TEST_F(VideoProcessingTest, EncryptedHdVideoLandsInTheHdFolderWithItsCaptionAndXml)
{
    settings.video_download_folder_create_sdhd_folder = 1;
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    Encrypt(work / "plain.mov", work / "clip.mov.plenk", kPassPhrase);
    // Format 3 is an HD format, so with the SD/HD setting on the video ends in "HD" and the
    // caption and the XML have to end there with it.
    auto item = VideoDelivery(work / "clip.mov.plenk", "clip.mov.plenk", "clip.mov", 3);
    AddCaption(item, "clip.scc");
    Process(item);

    std::string placed = Video() + "/HD/clip.mov";
    ASSERT_TRUE(fs::exists(placed));
    EXPECT_TRUE(SameBytes(placed, work / "plain.mov"));
    EXPECT_EQ(ReadFile(Video() + "/HD/clip.scc"), ReadFile(served / "clip.scc"));
    // FileLocation has to name the HD path and not the place where the video stood first, so the
    // move into the HD folder must be reflected inside the XML as well.
    EXPECT_EQ(ElementText(Video() + "/HD/clip.xml", "FileLocation"), placed) << "the XML moved along";
    EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"HD/clip.mov", "HD/clip.scc", "HD/clip.xml"}));
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
    EXPECT_EQ(observer.states(), kCompleteStates);
    // The whole list is compared, which fixes the order of the steps: the digest check, the
    // processing, the move into the HD folder, and only then the caption, so that it can be put
    // beside the video's last place.
    EXPECT_EQ(observer.texts(),
              (std::vector<std::string>{"Validating Download...", "Processing ...", "Moving to SD/HD Folder..",
                                        "Downloading SCC File..", "Complete"}));
    EXPECT_EQ(observer.bars(), std::vector<int>{100});
    EXPECT_EQ(observer.balloons(), std::vector<std::string>{"Download Compete:\nSong Title\nThe Artist\n"});
    EXPECT_TRUE(log.contains("DEBUG CDLGDOWNLOAD: Video File: The Artist - Song Title"));
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
}

// The encrypted download, no longer needed once its plain file is placed,
// goes in the background: the run ends (and the next delivery can start)
// while its removal still waits.
TEST_F(VideoProcessingTest, TheRunEndsWithoutWaitingForTheEncryptedDownloadsRemoval)
{
    Encrypt(work / "plain.mov", work / "clip.mov.plenk", kPassPhrase);
    auto item = VideoDelivery(work / "clip.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
    {
        // Removals are kept waiting as long as this object lives, which leaves time to look at the
        // file that is to go. The end of the block releases them, and the check after it expects
        // an empty folder.
        platform::BackgroundRemovalsHeld held;
        auto run = std::async(std::launch::async, [&] { Process(item); });
        ASSERT_EQ(run.wait_for(std::chrono::milliseconds(kHangGuardMs)), std::future_status::ready)
            << "the run waited for the held removal";
        EXPECT_EQ(observer.states(), kCompleteStates);
        EXPECT_TRUE(SameBytes(Video() + "/clip.mov", work / "plain.mov"));
        std::vector<std::string> waiting;
        // The waiting file has been renamed, so its name cannot be foretold; the test counts the
        // entries and asks IsTempLeftoverName whether the one found is of the program's own hidden
        // kind.
        for (const auto& entry : fs::directory_iterator(Tmp())) waiting.push_back(entry.path().filename());
        ASSERT_EQ(waiting.size(), 1u) << "the download waits under its hidden name";
        EXPECT_TRUE(platform::IsTempLeftoverName(waiting[0])) << waiting[0];
    }
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{}) << "released, the removal is done";
}

// The transfer decrypted the delivery while receiving it: its plain file is
// placed as it is (no second decryption, which this pass phrase would fail),
// or removed with the download when the digest does not match.
TEST_F(VideoProcessingTest, PlainFileDecryptedDuringTheTransferIsPlacedOrRemoved)
{
    // The settings hold a phrase that is sure to fail at the padding for this very file. Were the
    // download decrypted again instead of the plain file being used, the matching round would end
    // as Failed and not by chance as Complete.
    settings.decrypt_pass_phrase = "not the delivery's phrase";
    EncryptWhereAWrongPhraseFailsPadding(work / "plain.mov", work / "clip.mov.plenk", kPassPhrase,
                                         settings.decrypt_pass_phrase);
    for (bool digestMatches : {true, false}) {
        SCOPED_TRACE(digestMatches);
        fs::remove_all(Video());
        fs::create_directories(Video());
        auto item = VideoDelivery(work / "clip.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
        if (!digestMatches) item.CRCCheck = "00000000000000000000000000000000";
        // DecryptedAlongPath derives the name from the item, so the plain file can be put there
        // only once the item exists.
        fs::copy_file(work / "plain.mov", DecryptedAlongPath(item));
        Process(item);
        if (digestMatches) {
            EXPECT_EQ(observer.states(), kCompleteStates);
            EXPECT_TRUE(SameBytes(Video() + "/clip.mov", work / "plain.mov"));
        } else {
            // With a digest that does not match, the plain file is dropped although its own
            // content is good: it came from a download that failed its check. The empty data/tmp
            // below shows that both files went.
            EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{});
        }
        EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
        observer.clear();
    }
}

TEST_F(VideoProcessingTest, FormatChoosesTheSdOrHdFolder)
{
    settings.video_download_folder_create_sdhd_folder = 1;
    // Formats 0 and 2 go to SD, 1 and 3 to HD, and a format outside these, such as 5, leaves the
    // video at the top of the folder.
    const std::pair<int, std::string> cases[] = {
        {0, "SD/clip.mov"}, {1, "HD/clip.mov"}, {2, "SD/clip.mov"}, {3, "HD/clip.mov"}, {5, "clip.mov"}};
    for (const auto& [format, where] : cases) {
        SCOPED_TRACE(format);
        // Emptied for each round, since a "clip.mov" from the round before would make the next
        // copy take a name like "clip(1).mov".
        fs::remove_all(Video());
        fs::create_directories(Video());
        auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", format);
        Process(item);
        EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{where});
        EXPECT_TRUE(SameBytes(Video() + "/" + where, work / "plain.mov"));
        // Both folders are made whichever of them is used, even for format 5, which uses neither.
        EXPECT_TRUE(fs::is_directory(Video() + "/SD") && fs::is_directory(Video() + "/HD"));
    }
}

// The copy into SD/HD never replaces an older file unless the overwrite flag says so.
TEST_F(VideoProcessingTest, SdHdCopyKeepsAnOlderFileUnlessOverwriteIsOn)
{
    settings.video_download_folder_create_sdhd_folder = 1;
    fs::create_directories(Video() + "/SD");
    WriteFile(Video() + "/SD/clip.mov", "older file");
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 2);
    Process(item);
    EXPECT_EQ(ReadFile(Video() + "/SD/clip.mov"), "older file");
    // The name is taken, so the new video gets "(1)" before its extension and both files stay.
    EXPECT_TRUE(SameBytes(Video() + "/SD/clip(1).mov", work / "plain.mov"));

    settings.overwrite_file = 1;
    auto again = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 2);
    Process(again);
    EXPECT_TRUE(SameBytes(Video() + "/SD/clip.mov", work / "plain.mov"));
    // The second delivery replaces "SD/clip.mov" and adds no further file: "clip(1).mov" is the
    // one left by the first delivery, and no "clip(2).mov" appears.
    EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"SD/clip(1).mov", "SD/clip.mov"}));
}

// Four-letter extensions: the caption and the XML take the name without the whole extension.
TEST_F(VideoProcessingTest, FourLetterExtensionGivesClipSccAndClipXml)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    // Cutting a fixed four characters from "clip.mpeg" would leave "clip." and give "clip..scc";
    // the extension has to be cut at its dot whatever its length.
    auto item = VideoDelivery(work / "plain.mov", "clip.mpeg", "clip.mpeg", 0);
    // The caption's name on the server differs from the video's, so "clip.scc" can only have been
    // built from the video's name.
    AddCaption(item, "clip-captions.scc");
    Process(item);
    EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"clip.mpeg", "clip.scc", "clip.xml"}));
    EXPECT_EQ(ElementText(Video() + "/clip.xml", "FileLocation"), Video() + "/clip.mpeg");
}

TEST_F(VideoProcessingTest, CaptionThatCannotBeFetchedLeavesTheVideoPlaced)
{
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 0);
    // The last argument leaves the caption unserved, so its download fails while the video itself
    // is good.
    AddCaption(item, "missing.scc", false);
    Process(item);
    EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{"clip.mov"});
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Downloading of SCC File missing.scc Failed."));
    // A caption that fails does not turn the delivery into a failed one: the states are those of a
    // success, and only the row's text and the warning tell of the caption.
    EXPECT_EQ(observer.states(), kCompleteStates);
    EXPECT_EQ(observer.texts().back(), "Complete (the caption is not placed: its download failed)");
    EXPECT_EQ(observer.warnings(),
              std::vector<std::string>{"Caption Not Placed:\nSong Title\nThe caption of " + Video() +
                                       "/clip.mov is not placed: its download failed"});
}

// The caption's move beside the video (on a file system of its own) fails:
// the video stays delivered (the caption is a side file), the row and a
// warning say why, and the caption's temporary file goes from data/tmp, or
// the row says where it stays. A caption copied whole whose temporary file
// cannot go is placed, and the log says what stays.
TEST_F(VideoProcessingTest, CaptionThatCannotBePlacedIsSaidAndNotLeftUnsaidInTmp)
{
    struct Case {
        const char* name;
        bool full;  // the video folder has room for the video's one file and nothing more
        bool held;  // the temporary file can be neither renamed nor removed
    };
    const Case cases[] = {{"the video folder is full", true, false},
                          {"full, and the temporary file held", true, true},
                          {"copied beside the video, the temporary file held", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Tmp());
        fs::create_directories(Tmp());
        log.clear();
        observer.clear();
        auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 0);
        AddCaption(item, "clip.scc");
        const std::string temporary = item.caption.temporary_path;
        // A tmpfs limited to two inodes spends one on its root folder and one on the video.
        // Creating the caption then fails with "No space left on device" although most of the 8 MB
        // are free. The mount also puts the video folder on another file system than data/tmp, so
        // placing a file there takes a copy followed by a removal.
        SmallFileSystem video(Video(), "8m", c.full ? "nr_inodes=2" : "");
        // Both ends of the bind mount have to exist before BoundFile is made: the temporary name
        // as its target, "held.scc" as the file that receives what is written there.
        WriteFile(temporary, "");
        WriteFile(work / "held.scc", "");
        // Declared after `video`, so it is unmounted first at the end of a round, and in any case
        // before the next round empties data/tmp, which a mounted file would prevent.
        std::unique_ptr<BoundFile> held;
        if (c.held) held = std::make_unique<BoundFile>(work / "held.scc", temporary);
        if (!video.mounted || (held && !held->mounted)) GTEST_SKIP() << "no file system can be mounted here";
        Process(item);

        EXPECT_TRUE(SameBytes(Video() + "/clip.mov", work / "plain.mov"));
        EXPECT_EQ(observer.states(), kCompleteStates) << "the video is delivered";
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
        if (c.held) {
            EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Unable to remove " + temporary +
                                     ": Device or resource busy; it stays in the temporary folder"));
            // The caption was written to its temporary name but landed in "held.scc" through the
            // mount, so its content can still be compared after the run.
            EXPECT_EQ(ReadFile(work / "held.scc"), ReadFile(served / "clip.scc")) << "the caption arrived";
        } else {
            EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
            EXPECT_TRUE(log.contains("INFO CDLGDOWNLOAD: Removed " + temporary + " from the temporary folder"));
        }
        if (!c.full) {
            EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"clip.mov", "clip.scc"}));
            EXPECT_EQ(ReadFile(Video() + "/clip.scc"), ReadFile(served / "clip.scc"));
            EXPECT_EQ(observer.texts().back(), "Complete");
            EXPECT_EQ(observer.warnings(), std::vector<std::string>{});
            // With room in the folder the caption is placed and there is nothing to warn of; the
            // checks below concern a caption that could not be placed.
            continue;
        }
        EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{"clip.mov"});
        const std::string reason = "No space left on device";
        std::string why = "unable to move it to " + Video() + "/clip.scc: " + reason;
        // The text grows by a second reason when the temporary file cannot be removed either. The
        // row, the warning and the checks above thus tell two failures apart: no space for the
        // move, and a busy file for the removal.
        if (c.held) why += "; it stays in " + temporary + ": Device or resource busy";
        EXPECT_EQ(observer.texts().back(), "Complete (the caption is not placed: " + why + ")");
        EXPECT_EQ(observer.warnings(), std::vector<std::string>{"Caption Not Placed:\nSong Title\nThe caption of " +
                                                                Video() + "/clip.mov is not placed: " + why});
        EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Moving of SCC File " + temporary + " to " + Video() +
                                 "/clip.scc Failed: " + reason));
    }
}

TEST_F(VideoProcessingTest, PostProcessCopiesVideoAndXmlOnceAndKeepsTheFirstCopy)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.post_process = 1;
    // Overwriting is on so that the second delivery replaces "clip.mov" in the video folder. That
    // the post-processing's copy still stays as it was shows that this setting does not reach it.
    settings.overwrite_file = 1;
    service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
    std::string ingest = work / "ingest";
    WritePostProcessXml(ingest + "/SD", ingest + "/HD");

    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 3);
    Process(item);
    // Format 3 picks HDFolder of the set-up file, although the SD/HD setting is off and the video
    // itself stays at the top of its own folder.
    EXPECT_EQ(FilesBelow(ingest), (std::vector<std::string>{"HD/clip.mov", "HD/clip.xml"}));
    EXPECT_TRUE(SameBytes(ingest + "/HD/clip.mov", work / "plain.mov"));
    EXPECT_EQ(ElementText(ingest + "/HD/clip.xml", "ContactListID"), "1207");
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: Post Process copied file from " + Video() + "/clip.mov to " + ingest +
                             "/HD/clip.mov."));

    // A second delivery of the same name finds the first copy and leaves it.
    MakeVideo(work / "other.mov", 3, "smptebars");
    // Made from another test pattern, so its bytes differ from those of "plain.mov" and the two
    // comparisons below can tell which video stands in which folder.
    auto second = VideoDelivery(work / "other.mov", "clip.mov", "clip.mov", 3);
    Process(second);
    EXPECT_TRUE(
        log.contains("CDLGDOWNLOAD: Post Process No copy as the file " + ingest + "/HD/clip.mov already exists."));
    EXPECT_TRUE(SameBytes(ingest + "/HD/clip.mov", work / "plain.mov"));
    EXPECT_TRUE(SameBytes(Video() + "/clip.mov", work / "other.mov"));
}

// Whatever stands instead of a file at the name of the post-processing's copy
// or of its XML is said and left as it is: the delivery completes, and the
// next one is processed, with nothing waiting on a FIFO there.
TEST_F(VideoProcessingTest, NoRegularFileAtAPostProcessNameIsSaidAndLeftAlone)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.post_process = 1;
    service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
    const std::string ingest = work / "ingest";
    WritePostProcessXml(ingest + "/SD", ingest + "/HD");
    struct Case {
        const char* name;
        std::vector<std::string> copied;
    } cases[] = {
        {"clip.mov", {}},               // the copy's name taken: nothing is copied
        {"clip.xml", {"HD/clip.mov"}},  // the XML's: the copy alone
    };
    for (const Case& c : cases) {
        // A new set for each case, because the loop below moves every thing out of this folder to
        // the name it tries.
        TempDir made;
        for (const NoRegularFile& thing : MakeNoRegularFiles(made)) {
            SCOPED_TRACE(std::string(c.name) + " " + thing.kind);
            const std::string name = ingest + "/HD/" + c.name;
            // Taken before the move, which keeps the type, so that the check after the run can
            // tell whether the entry was replaced by a regular file or by something else.
            const mode_t type = EntryType(thing.path);
            fs::remove_all(ingest);
            fs::create_directories(ingest + "/HD");
            // A rename puts a thing of any kind at the name without opening it, which for a FIFO
            // would block. It works within one file system only, so both temporary folders have to
            // lie on the same one.
            fs::rename(thing.path, name);
            fs::remove_all(Video());
            fs::create_directories(Video());
            log.clear();
            observer.clear();
            auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 3);
            // `name` is passed as the FIFO to free: should the run open it and wait, the helper
            // lets it go and answers false, so the test fails instead of hanging.
            EXPECT_TRUE(ReturnsWithoutAWriter([&] { Process(item); }, name));
            EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Post Process " + name + " is " + thing.words +
                                     ", not a regular file"))
                << log.all();
            EXPECT_EQ(EntryType(name), type) << "left as it was";
            // FilesBelow lists regular files alone, so the thing itself does not show up: an empty
            // list means nothing was copied. With "clip.xml" taken, the video is copied all the
            // same.
            EXPECT_EQ(FilesBelow(ingest), c.copied);
            EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"clip.mov", "clip.xml"}));
            EXPECT_EQ(observer.states(), kCompleteStates);
        }
    }
}

// The line of `source` that names the log location of the statement holding `text`.
int LocationLineOf(const std::string& source, const std::string& text)
{
    // Reads the source tree while the test runs, so the sources have to be there under
    // PLENK_SOURCE_DIR, in the same state as when the program was built; otherwise the numbers
    // differ.
    std::istringstream lines(ReadFile(std::string(PLENK_SOURCE_DIR) + "/" + source));
    bool found = false;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        found = found || line.find(text) != std::string::npos;
        if (found && line.find("PLENK_LOCATION") != std::string::npos) return number;
    }
    return -1;
}

// Every line names the place that wrote it, not a helper in between.
TEST_F(VideoProcessingTest, LogLinesNameTheirOwnSourceLine)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.post_process = 1;
    service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 3);
    Process(item);
    const struct {
        const char* source;
        const char* text;
    } cases[] = {
        {"download/processing/ProcessVideoAndOtherFiles.cpp", "CDLGDOWNLOAD: Video File: "},
        {"download/processing/PostProcess.cpp", "CDLGDOWNLOAD: Post Process parsing XML file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int line = LocationLineOf(c.source, c.text);
        ASSERT_GT(line, 0);
        // The file named in the log is DlgDownload.cpp for both sources, so the line number is
        // what tells the places apart. Comparing the end of the entry checks the number in full:
        // "line:12" does not match an entry that ends in "line:123".
        const std::string location = "@./DlgDownload.cpp; line:" + std::to_string(line);
        bool named = false;
        for (const std::string& entry : log.lines())
            named = named || (entry.find(c.text) != std::string::npos && entry.ends_with(location));
        EXPECT_TRUE(named) << log.all();
    }
}

// The same name twice with the XML in a folder of its own: each delivery's
// XML ("clip.xml", then "clip(1).xml") follows its own video into the HD
// folder and reaches post-processing.
TEST_F(VideoProcessingTest, SameNameTwiceEachXmlFollowsItsOwnVideo)
{
    settings.download_xml = 1;
    // The XML goes to a folder of its own here, so its name is not tied to the video's by standing
    // beside it. The run has to remember which XML belongs to which video.
    settings.download_xml_path = work / "xml";
    fs::create_directories(work / "xml");
    settings.video_download_folder_create_sdhd_folder = 1;
    settings.post_process = 1;
    service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
    const std::string ingest = work / "ingest";
    WritePostProcessXml(ingest + "/SD", ingest + "/HD");
    for (int n = 0; n < 2; ++n) {
        auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 3);
        Process(item);
    }
    EXPECT_EQ(FilesBelow(work / "xml"), (std::vector<std::string>{"clip(1).xml", "clip.xml"}));
    EXPECT_EQ(ElementText(work / "xml/clip.xml", "FileLocation"), Video() + "/HD/clip.mov");
    // The second video and its XML are each given "(1)" in their own folders. Were the XML looked
    // up again by the plain name, the second delivery would change "clip.xml" and leave this one
    // pointing at the wrong place.
    EXPECT_EQ(ElementText(work / "xml/clip(1).xml", "FileLocation"), Video() + "/HD/clip(1).mov");
    // The copies keep the numbered names, so the second delivery does not meet the first one's
    // copy, which would have stopped it.
    EXPECT_EQ(FilesBelow(ingest),
              (std::vector<std::string>{"HD/clip(1).mov", "HD/clip(1).xml", "HD/clip.mov", "HD/clip.xml"}));
    EXPECT_EQ(ElementText(ingest + "/HD/clip(1).xml", "ContactListID"), "1207");
}

// A bad "postProcess.xml": the video is placed, the problem logged, nothing copied.
TEST_F(VideoProcessingTest, BadPostProcessSetUpIsLoggedAndTheVideoStaysPlaced)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.post_process = 1;
    service.setReply("GetAssetXml", kDeliveryXmlWithDestinations);
    std::string config = home / "data/config/postProcess.xml";
    WriteFile(work / "a-file", "x");
    struct Case {
        const char* name;
        // Run inside the loop and not while the table is built, because the cases share one path
        // and each starts from what the one before left there.
        std::function<void()> setUp;
        std::string logText;
    };
    // The order matters: mkfifo needs a free name and so comes first, "missing" then removes the
    // FIFO, and only after that is the name written as a regular file. A WriteFile on the FIFO
    // would wait for a reader.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(config.c_str(), 0600), 0); },
         "CDLGDOWNLOAD: Post Process " + config + " is a FIFO, not a regular file"},
        {"missing", [&] { fs::remove(config); }, "CDLGDOWNLOAD: Post Process no actions taken, XML files not loaded."},
        {"empty", [&] { WriteFile(config, ""); }, "CDLGDOWNLOAD: Post Process unable to load the XML file " + config},
        {"not XML", [&] { WriteFile(config, "SDFolder=/tmp"); },
         "CDLGDOWNLOAD: Post Process unable to load the XML file " + config},
        {"no Destinations", [&] { WriteFile(config, "<PostProcess/>"); },
         "CDLGDOWNLOAD: Post Process unable to load any destinations in the XML file " + config},
        {"folder below a file", [&] { WritePostProcessXml("", work / "a-file/HD"); },
         "CDLGDOWNLOAD: Post Process could not create directory " + (work / "a-file/HD") + "."},
        {"relative folder", [&] { WritePostProcessXml("", "D:\\Ingest\\HD"); },
         "CDLGDOWNLOAD: Post Process could not create directory D:\\Ingest\\HD."},
        {"folder not writable", [&] { WritePostProcessXml("", "/proc"); },
         "CDLGDOWNLOAD: Post Process copy of file from " + Video() + "/clip.mov to /proc/clip.mov failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Video());
        fs::create_directories(Video());
        fs::create_directories(home / "data/config");
        c.setUp();
        log.clear();
        observer.clear();
        auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 3);
        // The set-up file is the FIFO in the first case, so it is the name to free should the run
        // wait on it; in the other cases the helper merely runs the call.
        EXPECT_TRUE(ReturnsWithoutAWriter([&] { Process(item); }, config));
        EXPECT_TRUE(log.contains(c.logText)) << c.logText;
        EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"clip.mov", "clip.xml"}));
        EXPECT_EQ(observer.states(), kCompleteStates);
    }
    EXPECT_FALSE(fs::exists("/proc/clip.mov"));
    // Backslashes are ordinary characters here, so this is one relative name; making it would
    // leave an odd folder in the working directory of the test.
    EXPECT_FALSE(fs::exists("D:\\Ingest\\HD"));
}

// A failed check, decryption or move: reported and "Failed"; only the
// download that failed its digest is removed, the others stay in data/tmp.
// A wrong pass phrase whose padding holds by chance fails as one whose
// padding does not: its garbage is no video.
TEST_F(VideoProcessingTest, FailuresAreReportedAndKeepWhatIsNotKnownBad)
{
    Encrypt(work / "plain.mov", work / "good.mov.plenk", kPassPhrase);
    // The arguments after the paths are the phrase used to encrypt and the one that will be tried.
    // Of the two files made this way, the first fails at the padding, while the second decrypts
    // without an error into bytes that are no video and can only be caught by looking into them.
    EncryptWhereAWrongPhraseFailsPadding(work / "plain.mov", work / "wrong.mov.plenk", "another phrase", kPassPhrase);
    EncryptWhereAWrongPhrasePassesPadding(work / "plain.mov", work / "garbage.mov.plenk", "another phrase",
                                          kPassPhrase);
    const std::string noVideo = "ERROR CDLGDOWNLOAD: The Artist - Song Title is no complete .mov file";
    struct Case {
        const char* name;
        // A function, since data/tmp is emptied before each round and an item made with the table
        // would lose its download.
        std::function<DownloadItem()> make;
        // The names expected in data/tmp afterwards, without the transfer's suffix. The word
        // "decrypted" is no file name but stands for one file of any name that holds the plain
        // video.
        std::vector<std::string> leftInTmp;
        std::string logText;
        std::string rowText = "Failed";
    };
    const Case cases[] = {
        {"digest mismatch",
         [&] {
             auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 0);
             item.CRCCheck = "00000000000000000000000000000000";
             return item;
         },
         {},
         "ERROR CDLGDOWNLOAD: MD5 Check Failed Given: 00000000000000000000000000000000"},
        {"damaged part left by an earlier route",  // in the digest taken while receiving
         [&] {
             std::string bytes = ReadFile(work / "plain.mov");
             // Flipping bits with a nonzero mask is sure to change the byte, so the damaged copy
             // always has another digest than the original.
             bytes[100] ^= 0x55;
             WriteFile(work / "damaged.mov", bytes);
             auto item = VideoDelivery(work / "damaged.mov", "clip.mov", "clip.mov", 0);
             // The digest taken while receiving is that of the damaged bytes, and the announced
             // one is that of the whole video. The failure therefore has to come from comparing
             // these two. The announced digest is set here because the helper filled the item from
             // the damaged source.
             item.received_md5 = Md5sum(item.temporary_path);
             item.CRCCheck = Md5sum(work / "plain.mov");
             return item;
         },
         {},
         "ERROR CDLGDOWNLOAD: MD5 Check Failed Given: "},
        {"wrong pass phrase",
         [&] { return VideoDelivery(work / "wrong.mov.plenk", "clip.mov.plenk", "clip.mov", 0); },
         {"clip.mov.plenk"},
         "XCeed: Error checking the padding"},
        {"wrong pass phrase whose padding holds",
         [&] { return VideoDelivery(work / "garbage.mov.plenk", "clip.mov.plenk", "clip.mov", 0); },
         {"clip.mov.plenk"},
         noVideo},
        {"wrong pass phrase whose padding holds, dots in the name",
         [&] {
             auto item = VideoDelivery(work / "garbage.mov.plenk", "clip.v2.mov.plenk", "clip.v2.mov", 0);
             // The extension is overridden to hold more than the last dot's part, and the log line
             // has to repeat it as it stands. The check must still see that the decrypted bytes
             // are no video.
             item.extension = ".v2.mov";  // from the name's first dot on
             return item;
         },
         {"clip.v2.mov.plenk"},
         "ERROR CDLGDOWNLOAD: The Artist - Song Title is no complete .v2.mov file"},
        {"garbage decrypted while it was received",
         [&] {
             auto item = VideoDelivery(work / "good.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
             // The download is good and would decrypt properly, but the plain file that came with
             // it is noise of the same size as the video. The content check thus has to cover a
             // plain file made during the transfer too, and the download stays so that nothing
             // good is lost.
             WriteFile(DecryptedAlongPath(item), RandomBytes(fs::file_size(work / "plain.mov"), 7));
             return item;
         },
         {"clip.mov.plenk"},
         noVideo},
        {"download folder missing",
         [&] {
             auto item = VideoDelivery(work / "good.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
             // Decryption and content check succeed and just the placing fails, so what stays is
             // the plain video and not the encrypted download.
             item.destination_path = home / "missing/clip.mov";
             return item;
         },
         {"decrypted"},
         "ERROR CDLGDOWNLOAD: Failed (the folder " + home / "missing" + " does not exist)",
         "Failed (the folder " + home / "missing" + " does not exist)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Tmp());
        fs::create_directories(Tmp());
        // Forgets the requests of earlier rounds, so that exactly one failure report can be asked
        // for in each.
        service.reset();
        observer.clear();
        log.clear();
        auto item = c.make();
        Process(item);
        EXPECT_EQ(observer.states(), kFailedStates);
        EXPECT_EQ(observer.texts().back(), c.rowText);
        EXPECT_EQ(service.requestsOf("DownloadAsset_Failed").size(), 1u);
        EXPECT_TRUE(log.contains(c.logText)) << log.all();
        EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{});
        auto left = FilesBelow(Tmp());
        // Ends the test on a mismatch, because the next lines read the first entry.
        ASSERT_EQ(left.size(), c.leftInTmp.size());
        if (c.leftInTmp == std::vector<std::string>{"decrypted"}) {
            EXPECT_TRUE(SameBytes(Tmp() + "/" + left[0], work / "plain.mov")) << "the plain video is kept";
        } else if (!left.empty()) {
            EXPECT_EQ(left, c.leftInTmp);
        }
    }
}

// The video folder, or its SD/HD folder, is something else, a link that
// leads nowhere or a link loop: the log line and the row name the video
// folder and what stands there, also when the file was to go into a release
// folder below it; nothing waits on it, nothing is made there, and the plain
// video stays in data/tmp.
TEST_F(VideoProcessingTest, AVideoFolderThatIsNoFolderIsNamedWithWhatStandsThere)
{
    Encrypt(work / "plain.mov", work / "clip.mov.plenk", kPassPhrase);
    // True once the delivery's run has ended; a run that waits on a folder never does.
    const auto processedWithoutWaiting = [&](const std::string& below) {
        observer.clear();
        log.clear();
        auto item = VideoDelivery(work / "clip.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
        // Both targets are set, the folder with its closing slash and the full path made from it,
        // so that the round with a release folder aims below the video folder, at a place that
        // cannot be made.
        item.destination_folder = Video() + below + "/";
        item.destination_path = item.destination_folder + item.file_name;
        auto run = std::async(std::launch::async, [&] { Process(item); });
        // The run works on a thread of its own, so a wait that reaches the hang guard can be told
        // from a run that ended.
        return run.wait_for(std::chrono::milliseconds(kHangGuardMs)) == std::future_status::ready;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string what;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "is a FIFO, no folder"},
        {"dangling link", [&](const std::string& path) { fs::create_symlink(work / "gone", path); },
         "is a link to " + work / "gone" + ", which leads nowhere"},
        {"file", [](const std::string& path) { WriteFile(path, "not a folder"); }, "is a file, no folder"},
        {"socket", [](const std::string& path) { MakeSocketFile(path); }, "is a socket, no folder"},
        {"link to /dev/null", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
         "is a link to /dev/null, which is a device, no folder"},
        {"link loop",
         [&](const std::string& path) {
             // The link from an earlier pass over the table is removed first, as create_symlink
             // fails on a name that exists. The two links then point at each other; the first is
             // made while its target is still missing, which a symbolic link allows.
             fs::remove(work / "video2");
             fs::create_symlink(work / "video2", path);
             fs::create_symlink(path, work / "video2");
         },
         "cannot be reached: too many levels of links"},
    };
    // The second value places the file in a release folder below the video folder. The expected
    // note is the same for both: it names the video folder, where the trouble is, not the folder
    // below it.
    for (const std::string below : {"", "/Local Artist - Sample Release"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (below.empty() ? "" : ", placed in " + below));
            // Removes a link itself and not what it leads to, so the cases with "/dev/null" and
            // the link loop leave nothing behind that touches the next one.
            fs::remove_all(Video());
            fs::remove_all(Tmp());
            fs::create_directories(Tmp());
            c.make(Video());
            ASSERT_TRUE(processedWithoutWaiting(below)) << "the run waited on the video folder";
            const std::string note = " (the folder " + Video() + " " + c.what + ")";
            EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Failed" + note)) << log.all();
            EXPECT_EQ(observer.texts().back(), "Failed" + note);
            EXPECT_EQ(observer.states(), kFailedStates);
            const auto left = FilesBelow(Tmp());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_TRUE(SameBytes(Tmp() + "/" + left[0], work / "plain.mov")) << "the plain video is kept";
            EXPECT_FALSE(fs::exists(work / "gone")) << "nothing made where the link leads";
        }
    }
    // The last case left a link at this name, so it has to go before a real folder can be made.
    fs::remove_all(Video());
    fs::create_directories(Video());

    // An SD folder that is a FIFO: the video stays placed, the log says why it is not copied.
    settings.video_download_folder_create_sdhd_folder = 1;
    // Here the video folder is good and just the second step, the copy into SD, meets the FIFO.
    // The file was placed before that, so it stays where it is.
    ASSERT_EQ(mkfifo((Video() + "/SD").c_str(), 0600), 0);
    ASSERT_TRUE(processedWithoutWaiting("")) << "the run waited on the SD folder";
    EXPECT_TRUE(log.contains("(the folder " + Video() + "/SD is a FIFO, no folder)")) << log.all();
    EXPECT_TRUE(SameBytes(Video() + "/clip.mov", work / "plain.mov"));
}

// The content check runs in a program of its own: one that is missing, dies,
// hangs or cannot read the file has checked nothing, and the delivery fails
// as a failed decryption does, its download kept, the log saying what the probe did.
TEST_F(VideoProcessingTest, AProbeThatCannotCheckFailsTheDeliveryAndSaysWhy)
{
    Encrypt(work / "plain.mov", work / "clip.mov.plenk", kPassPhrase);
    // Writes a small shell program that stands in for the probe and returns its path. The owner's
    // execute right is needed, since the run starts the file as a program.
    const auto script = [&](const std::string& name, const std::string& body) {
        WriteFile(work / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(work / name, fs::perms::owner_all);
        return work / name;
    };
    struct Case {
        const char* name;
        std::string probe;
        std::string why;
    };
    // The two hanging scripts differ in one line of output: the one that prints its pid counts as
    // having taken the file and runs into the time limit, the silent one is stopped for not taking
    // it. Both use exec, so that the sleep replaces the shell and stopping the probe leaves no
    // sleeping child behind. Signal 11 is the SIGSEGV that the crashing script sends to itself.
    const Case cases[] = {
        {"missing", work / "no-probe", "is missing"},
        {"crashes", script("crashes", "kill -SEGV $$"), "was ended by signal 11"},
        {"hangs before it takes the file", script("hangs", "exec sleep 600"), "did not take the file and was stopped"},
        {"hangs in its check", script("hangs-checking", "echo pid $$; exec sleep 600"),
         "did not end within 1 s and was stopped"},
        {"cannot read", script("unreadable", "exit 2"), "ended with status 2"},
    };
    // Keeps the hanging cases short against their sleep of 600 s, and gives the "1 s" that the
    // expected text names.
    options.mediaProbeTimeLimit = std::chrono::seconds(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Tmp());
        fs::create_directories(Tmp());
        observer.clear();
        log.clear();
        options.mediaProbe = c.probe;
        auto item = VideoDelivery(work / "clip.mov.plenk", "clip.mov.plenk", "clip.mov", 0);
        Process(item);
        EXPECT_EQ(observer.states(), kFailedStates);
        EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: The Artist - Song Title could not be checked as a .mov file: "
                                 "the probe " +
                                 c.probe + " " + c.why))
            << log.all();
        EXPECT_EQ(FilesBelow(Video()), std::vector<std::string>{});
        // The plain file made by the decryption is gone and the encrypted download is left, so the
        // delivery can be decrypted again once the probe works.
        EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{"clip.mov.plenk"}) << "the download is kept";
    }
}

// Only what the program decrypted is looked into, and sound alone is media
// enough: these are placed as they came.
TEST_F(VideoProcessingTest, VideosLeftUncheckedOrHoldingSoundAloneArePlaced)
{
    // Random bytes under a video's name: the same kind of content fails as "no complete .mov file"
    // when it comes out of a decryption. Sent unencrypted, it is placed unseen.
    WriteFile(work / "noise.mov", RandomBytes(64 * 1024, 3));
    Encrypt(MakeMpegAudio(work / "sound.mp2", 2), work / "sound.mp2.plenk", kPassPhrase);
    struct Case {
        const char* name;
        std::string source, serverName, fileName, plain;
    };
    const Case cases[] = {
        {"no video, arrived unencrypted", work / "noise.mov", "clip.mov", "clip.mov", work / "noise.mov"},
        {"MPEG audio alone, decrypted", work / "sound.mp2.plenk", "clip.mp2.plenk", "clip.mp2", work / "sound.mp2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer.clear();
        auto item = VideoDelivery(c.source, c.serverName, c.fileName, 0);
        Process(item);
        EXPECT_EQ(observer.states(), kCompleteStates);
        EXPECT_TRUE(SameBytes(Video() + "/" + c.fileName, c.plain));
        // The log is not cleared between the rounds, so this covers the earlier case as well.
        EXPECT_FALSE(log.contains("is no complete")) << log.all();
    }
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
}

TEST_F(VideoProcessingTest, ImagesAndDocumentsArePlacedWithoutADigest)
{
    MakeJpeg(work / "cover.jpg");
    WriteFile(work / "notes.pdf", "%PDF-1.4 notes");
    struct Case {
        int kind;
        std::string source, name, balloon, logText;
    };
    const Case cases[] = {
        {kImageItem, work / "cover.jpg", "Cover.jpg", "Download Compete:\nSong Title\nThe Artist\n",
         "DEBUG CDLGDOWNLOAD: Image File: Cover"},
        {kDocumentItem, work / "notes.pdf", "Notes.pdf", "Download Compete:\nSong Title\n\n",
         "DEBUG CDLGDOWNLOAD: Document File: Notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer.clear();
        auto item = Delivery(c.source, c.name, c.name.substr(c.name.rfind('.')));
        // Set after Delivery has filled the item, which turns it into an image or a document; the
        // digest, the shown name and the target are then changed to fit that kind.
        item.kind = c.kind;
        item.CRCCheck.clear();  // images and documents carry no digest
        item.display_name = c.name.substr(0, c.name.rfind('.'));
        item.destination_folder = Audio() + "/" + c.name;  // the whole target for these kinds
        Process(item);
        EXPECT_TRUE(SameBytes(Audio() + "/" + c.name, c.source));
        EXPECT_EQ(observer.states(), kCompleteStates);
        // Without a digest there is nothing to validate, so the row goes straight to "Processing
        // ..." where a video starts with "Validating Download...".
        EXPECT_EQ(observer.texts(), (std::vector<std::string>{"Processing ...", "Complete"}));
        // A document's balloon leaves the artist's line empty but keeps its line end, hence the
        // two line ends in a row.
        EXPECT_EQ(observer.balloons(), std::vector<std::string>{c.balloon});
        EXPECT_TRUE(log.contains(c.logText));
    }
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
}

TEST_F(VideoProcessingTest, ImageOrDocumentWithItsDigestIsCheckedBeforeItIsPlaced)
{
    MakeJpeg(work / "cover.jpg");
    WriteFile(work / "notes.pdf", "%PDF-1.4 notes");
    struct Case {
        int kind;
        std::string source, name;
        bool damaged;
    };
    const Case cases[] = {
        {kImageItem, work / "cover.jpg", "Cover.jpg", false},
        {kImageItem, work / "cover.jpg", "Damaged.jpg", true},
        {kDocumentItem, work / "notes.pdf", "Notes.pdf", false},
        {kDocumentItem, work / "notes.pdf", "Damaged.pdf", true},
    };
    // The service keeps its requests over the rounds, so the expected count grows with each
    // damaged file: 0, 1, 1, 2.
    int failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer.clear();
        auto item = Delivery(c.source, c.name, c.name.substr(c.name.rfind('.')));
        item.kind = c.kind;
        // The digest was filled from the good source, so the byte has to be added after Delivery.
        // The unnamed stream closes at the end of this statement, which puts the byte on disk
        // before the run reads the file.
        if (c.damaged) std::ofstream(item.temporary_path, std::ios::app) << "x";  // one byte more than announced
        item.display_name = c.name.substr(0, c.name.rfind('.'));
        item.destination_folder = Audio() + "/" + c.name;
        Process(item);
        EXPECT_EQ(observer.states(), c.damaged ? kFailedStates : kCompleteStates);
        EXPECT_EQ(std::filesystem::exists(Audio() + "/" + c.name), !c.damaged);
        if (c.damaged) ++failed;
        EXPECT_EQ(service.requestsOf("DownloadAsset_Failed").size(), static_cast<size_t>(failed));
    }
    // Good files were moved out and damaged ones removed, so neither outcome leaves anything in
    // data/tmp.
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: MD5 Check Failed Given: "));
}

TEST_F(VideoProcessingTest, DocumentWhoseMoveFailsIsDroppedAndReported)
{
    WriteFile(work / "notes.pdf", "%PDF-1.4 notes");
    auto item = Delivery(work / "notes.pdf", "notes.pdf", ".pdf");
    item.kind = kDocumentItem;
    // The folder "missing" does not exist, and the move has to fail rather than make it.
    item.destination_folder = home / "missing/Notes.pdf";
    Process(item);
    EXPECT_EQ(observer.states(), kFailedStates);
    EXPECT_EQ(service.requestsOf("DownloadAsset_Failed").size(), 1u);
    // A document that cannot be moved is removed from data/tmp, unlike a video in the same
    // position, whose plain file is kept.
    EXPECT_EQ(FilesBelow(Tmp()), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Failed"));
}

}  // namespace

// What an earlier run left after placing the file: the steps from there on
// and nothing before them, never a failure report.
TEST_F(VideoProcessingTest, AVideoAnEarlierRunPlacedGetsOnlyTheStepsLeft)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    settings.video_download_folder_create_sdhd_folder = 1;
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 1);
    // With the download gone, a run that began again at the digest or the decryption would have
    // nothing to read and would end as Failed.
    fs::remove(item.temporary_path);  // gone with the placement
    fs::copy_file(work / "plain.mov", Video() + "/clip.mov");
    // The record ties the item to the step reached and to the path of the placed file. It has to
    // be written before Process, which takes up the work from there: here that leaves the XML and
    // the move into the HD folder.
    RecordHandedStep({}, item, kHandedPlaced, Video() + "/clip.mov");
    Process(item);

    EXPECT_EQ(FilesBelow(Video()), (std::vector<std::string>{"HD/clip.mov", "HD/clip.xml"}));
    EXPECT_TRUE(SameBytes(Video() + "/HD/clip.mov", work / "plain.mov"));
    // The XML was not yet fetched when the earlier run stopped, so it is asked for here, once.
    EXPECT_EQ(service.requestsOf("GetAssetXml").size(), 1u);
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(observer.states(), kCompleteStates);
    EXPECT_EQ(observer.texts().back(), "Complete");
}

TEST_F(VideoProcessingTest, APlacedFileThatIsGoneSkipsTheRestWithoutAFailure)
{
    settings.download_xml = 1;
    auto item = VideoDelivery(work / "plain.mov", "clip.mov", "clip.mov", 1);
    fs::remove(item.temporary_path);
    // The record names a file that this test never creates, which looks to the run like a placed
    // video that has since disappeared.
    RecordHandedStep({}, item, kHandedDescribed, Video() + "/clip.mov");  // the user took it away meanwhile
    Process(item);

    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: The remaining steps of " + item.display_name + " are left out: " + Video() +
                             "/clip.mov is gone"));
    // Without the video there is nothing to describe or move, so the service is asked for no XML
    // although the setting is on. The delivery itself had succeeded, so the row still ends as
    // complete and no failure is reported.
    EXPECT_TRUE(service.requestsOf("GetAssetXml").empty());
    EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    EXPECT_EQ(observer.states(), kCompleteStates);
}
