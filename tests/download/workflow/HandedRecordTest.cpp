// The record of a delivery handed to processing, read back by the next
// session: notes that a user changed are used only where their step writes,
// and a session that ends waiting for the next log-in is no failed run.
#include "core/util/Utility.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/DownloadProcessing.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/UserCopyMoveRules.h"
#include "platform/fs/VersionedFile.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

namespace fs = std::filesystem;

// Sessions of one delivery (104), each with a token of its own; the service
// may refuse a session's token at one operation. Between sessions the test
// may change the delivery's record.
class HandedRecordTest : public CycleTest {
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        options.mediaLibraryFolder = home / "library";
        settings.download_xml = 1;
        settings.download_xml_to_asset = 1;
        fs::create_directories(home / "outside");
        for (const char* name : {"victim.wav", "victim.mp4", "victim.scc"})
            WriteFile(home / (std::string("outside/") + name), std::string("a file of the user's own: ") + name + "\n");
        WriteFile(home / "outside/victim.xml", "<Asset><FileLocation>the user's own</FileLocation></Asset>\n");
        outsideBefore = Outside();
    }

    // Every file outside the program's folders, with its bytes.
    std::vector<std::pair<std::string, std::string>> Outside() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& name : FilesBelow(home / "outside"))
            files.emplace_back(name, ReadFile(home / ("outside/" + name)));
        return files;
    }

    // Announces the WAV `name` (its digest as the service gives it) as delivery 104;
    // `untilAnOutcome`: at every check until an outcome report names it.
    void OfferWav(const std::string& name, double seconds, bool untilAnOutcome = false)
    {
        MakeWav(served / name, seconds);
        const auto size = std::int64_t(fs::file_size(served / name));
        std::string reply = Announce({"Audio", "Long Song", name, size, 104, 204, 1, ""});
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + Md5sum(served / name) + "</CRCCheck>");
        service.setDeliveries({reply}, untilAnOutcome);
    }

    // The long WAV placed once with its XML, copied once by the rule, and
    // reported Completed once, never Failed.
    void ExpectTheLongSongDeliveredOnce()
    {
        EXPECT_EQ(FilesIn(home / "audio"),
                  (std::vector<std::string>{"Local Band - Long Song.wav", "Local Band - Long Song.xml"}));
        EXPECT_EQ(FilesIn(home / "rule"), std::vector<std::string>{"Local Band - Long Song.wav"});
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
    }

    // Announces an SD video with its caption as delivery 104.
    void OfferVideo()
    {
        MakeVideo(served / "clip.mp4", 1);
        service.setDeliveries({AnnounceCaptionedVideo()});
    }

    // One session as a start of the program runs it: the clean-up of
    // data/tmp, then a check with the real processing under a new token;
    // the service refuses that token at `refusedAt` when given.
    void Session(const std::string& refusedAt = {})
    {
        settings.agent_token = "TOKEN-" + std::to_string(++sessions);
        settings.contact_info_xml =
            "<ContactSchema><AgentTokenID>" + settings.agent_token + "</AgentTokenID></ContactSchema>";
        if (!refusedAt.empty()) service.expireTokenAt(refusedAt);
        StartWithProcessing(engine, rules, options);
    }

    bool Waits() const { return !fs::is_empty(home / "data/processing"); }

    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    int sessions = 0;
    std::vector<std::pair<std::string, std::string>> outsideBefore;
};

// The record of delivery 104 as a user might leave it.
void NoteBegun(const std::string& home, const std::string& step, const std::string& path)
{
    DownloadItem item;
    item.MediaValueID = 104;
    HandedCopies(home, item).Choose(step, path);
}

void NoteDone(const std::string& home, const std::string& step, const std::string& path)
{
    DownloadItem item;
    item.MediaValueID = 104;
    HandedCopies(home, item).Finish(step, path);
}

void NotePlaced(const std::string& home, const std::string& path, HandedStep step = kHandedPlaced,
                const std::string& xml = {})
{
    DownloadItem item;
    item.MediaValueID = 104;
    RecordHandedStep(home, item, step, path, xml);
}

struct ChangedNote {
    const char* name;
    std::function<void(const std::string& home)> change;
    bool delivered;                     // else reported failed, so that the service offers it again
    const char* why = "starts afresh";  // what the log says
};

}  // namespace

// A WAV placed, then refused at its delivery XML; a Move rule waits behind.
// Each changed note leaves every file outside the program's folders as it
// was: the rule's copy is made in the rule's folder and the placed file
// leaves only once that copy is there, or the delivery is reported failed.
TEST_F(HandedRecordTest, ChangedNotesOfAPlacedWaveTouchNothingOutsideTheirStepsFolder)
{
    const std::string outside = home / "outside", rule = home / "rule";
    const std::string placed = home / "audio/Local Band - Long Song.wav";
    const ChangedNote notes[] = {
        {"rule copy done, gone", [&](const std::string& h) { NoteDone(h, "rule1", rule + "/gone.wav"); }, true},
        {"rule copy done, outside", [&](const std::string& h) { NoteDone(h, "rule1", outside + "/victim.wav"); }, true},
        {"rule copy begun, outside", [&](const std::string& h) { NoteBegun(h, "rule1", outside + "/victim.wav"); },
         true},
        {"rule copy begun, through ..",
         [&](const std::string& h) { NoteBegun(h, "rule1", rule + "/../outside/victim.wav"); }, true},
        {"rule copy begun, through a linked folder",
         [&](const std::string& h) { NoteBegun(h, "rule1", rule + "/link/victim.wav"); }, true},
        {"library copy begun, outside",
         [&](const std::string& h) { NoteBegun(h, "library", outside + "/made/victim.wav"); }, true},
        {"placed outside", [&](const std::string& h) { NotePlaced(h, outside + "/victim.wav"); }, false,
         "lies outside"},
        {"delivery XML outside",
         [&](const std::string& h) { NotePlaced(h, placed, kHandedDescribed, outside + "/victim.xml"); }, true,
         "it is fetched again"},
    };
    UseOneWavCopyRule(settings, rule);
    settings.copymove_rule_1_action = kRuleMove;
    fs::create_directory_symlink(outside, rule + "/link");
    const std::string moved = rule + "/Local Band - Long Song.wav";
    for (const ChangedNote& note : notes) {
        SCOPED_TRACE(note.name);
        service.reset();
        log.clear();
        for (const char* folder : {"audio", "library"}) {
            fs::remove_all(home / folder);
            fs::create_directories(home / folder);
        }
        fs::remove(moved);
        OfferWav("short.wav", 2);
        settings.move_Audio_to_iTunes = 0;
        Session("GetAssetXml");
        ASSERT_TRUE(Waits());
        ASSERT_TRUE(fs::exists(placed));
        note.change(home.path());
        // The library's own copy: the download goes once the library holds it.
        settings.move_Audio_to_iTunes = std::string(note.name).starts_with("library");
        settings.iTunes_remove_Audio_download = 1;
        Session();

        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_FALSE(Waits());
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
        if (note.delivered) {
            EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
            EXPECT_EQ(Md5sum(moved), Md5sum(served / "short.wav")) << "the rule's copy, in the rule's folder";
            EXPECT_FALSE(fs::exists(placed)) << "moved";
        } else {
            EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{104});
            EXPECT_EQ(Md5sum(placed), Md5sum(served / "short.wav")) << "left where it was placed";
            EXPECT_FALSE(fs::exists(moved));
        }
        EXPECT_TRUE(log.contains(note.why)) << "the log says why";
    }
}

// Refused at its mark, then the record changed: a noted place outside the
// download folder (its download gone) is never taken for the delivery, nor
// moved by a rule; a noted download outside data/tmp is never renamed or
// removed. The delivery is reported failed, so that the service offers it again.
TEST_F(HandedRecordTest, ANotedPlaceOrDownloadOutsideItsFolderIsNotTakenForTheDelivery)
{
    const std::string outside = home / "outside";
    const std::string record = home / "data/processing/104.delivery";
    const ChangedNote notes[] = {
        {"place outside, the download gone",
         [&](const std::string& h) {
             for (const std::string& name : FilesIn(h + "/data/tmp")) fs::remove(h + "/data/tmp/" + name);
             NoteBegun(h, kHandedPlacing, outside + "/victim.wav");
         },
         false, "lies outside"},
        {"download outside",
         [&](const std::string&) {
             // The fourth line names the download as the transfer wrote it.
             std::string text;
             ASSERT_TRUE(platform::ReadLatestVersion(record, text));
             std::size_t line = 0;
             for (int n = 0; n < 3; ++n) line = text.find('\n', line) + 1;
             text.replace(line, text.find('\n', line) - line, outside + "/victim.wav_0A1B");
             ASSERT_TRUE(platform::WriteVersion(record, text));
         },
         false, "lies outside"},
    };
    UseOneWavCopyRule(settings, home / "rule");
    settings.copymove_rule_1_action = kRuleMove;
    for (const ChangedNote& note : notes) {
        SCOPED_TRACE(note.name);
        service.reset();
        log.clear();
        OfferWav("long.wav", 31);
        Session("CreateMediaValueWatermark");
        ASSERT_TRUE(Waits());
        note.change(home.path());
        Session();

        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_TRUE(FilesBelow(home / "rule").empty());
        EXPECT_TRUE(FilesBelow(home / "audio").empty());
        EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{104}) << "offered again";
        EXPECT_TRUE(log.contains(note.why));
        EXPECT_FALSE(Waits());
    }
}

// An SD video with its caption and its XML beside it, placed, then refused
// at its delivery XML. Each changed note of its SD copy, the XML's move or
// its caption leaves the files outside as they were, and the video, its XML
// and its caption end in the SD folder.
TEST_F(HandedRecordTest, ChangedNotesOfAPlacedVideoTouchNothingOutsideTheirStepsFolder)
{
    const std::string outside = home / "outside", sd = home / "video/SD";
    const ChangedNote notes[] = {
        {"SD copy done, outside", [&](const std::string& h) { NoteDone(h, kHandedSdHd, outside + "/victim.mp4"); },
         true},
        {"SD copy done, gone", [&](const std::string& h) { NoteDone(h, kHandedSdHd, sd + "/gone.mp4"); }, true},
        {"SD copy begun, through ..",
         [&](const std::string& h) { NoteBegun(h, kHandedSdHd, sd + "/../../outside/victim.mp4"); }, true},
        {"XML move begun, outside",
         [&](const std::string& h) { NoteBegun(h, kHandedSdHdXml, outside + "/victim.xml"); }, true},
        {"XML move done, outside", [&](const std::string& h) { NoteDone(h, kHandedSdHdXml, outside + "/victim.xml"); },
         true},
        {"caption begun, through a linked folder",
         [&](const std::string& h) { NoteBegun(h, kHandedCaption, sd + "/link/victim.scc"); }, true},
        {"caption done, outside", [&](const std::string& h) { NoteDone(h, kHandedCaption, outside + "/victim.scc"); },
         true},
    };
    settings.video_download_folder_create_sdhd_folder = 1;
    for (const ChangedNote& note : notes) {
        SCOPED_TRACE(note.name);
        service.reset();
        log.clear();
        fs::remove_all(home / "video");
        fs::create_directories(sd);
        fs::create_directory_symlink(outside, sd + "/link");
        OfferVideo();
        Session("GetAssetXml");
        ASSERT_TRUE(Waits());
        ASSERT_TRUE(fs::exists(home / "video/Local Band - Clip.mp4"));
        note.change(home.path());
        Session();

        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_FALSE(Waits());
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
        EXPECT_EQ(FilesIn(sd), (std::vector<std::string>{"Local Band - Clip.mp4", "Local Band - Clip.scc",
                                                         "Local Band - Clip.xml"}));
        EXPECT_EQ(Md5sum(sd + "/Local Band - Clip.mp4"), Md5sum(served / "clip.mp4"));
        EXPECT_EQ(ReadFile(sd + "/Local Band - Clip.scc"), ReadFile(served / "clip.scc"));
        EXPECT_EQ(XPathText(sd + "/Local Band - Clip.xml", "string(//*[local-name()=\"FileLocation\"])"),
                  sd + "/Local Band - Clip.mp4");
        EXPECT_FALSE(fs::exists(home / "video/Local Band - Clip.mp4")) << "moved into the SD folder";
        EXPECT_TRUE(log.contains(note.why));
    }
}

// The token expires in session after session while the delivery waits for
// the log-in: no wait counts as a run that came to no end, and the first
// session that keeps its token delivers it once, its XML and rule copy along.
TEST_F(HandedRecordTest, ExpiriesInARowDeliverOnce)
{
    const char* const refusals[] = {"CreateMediaValueWatermark", "GetAssetXml"};
    UseOneWavCopyRule(settings, home / "rule");
    for (const char* refused : refusals) {
        SCOPED_TRACE(refused);
        service.reset();
        for (const char* folder : {"audio", "rule"}) {
            fs::remove_all(home / folder);
            fs::create_directories(home / folder);
        }
        OfferWav("long.wav", 31);
        for (int session = 0; session < 4; ++session) {
            Session(refused);
            ASSERT_TRUE(Waits()) << "session " << session;
        }
        Session();

        EXPECT_FALSE(Waits());
        ExpectTheLongSongDeliveredOnce();
        EXPECT_FALSE(log.contains("came to no end"));
    }
}

namespace {

// Where each version of the record file at `path` begins.
std::vector<std::size_t> VersionStarts(const std::string& file)
{
    std::vector<std::size_t> starts;
    for (auto at = file.find("\x1fversion "); at != std::string::npos; at = file.find("\x1fversion ", at + 1))
        starts.push_back(at);
    return starts;
}

// Flips a byte inside the bytes of the `version`-th version (0 the first)
// of a record written in more versions than that.
void FlipInVersion(const std::string& path, std::size_t version)
{
    std::string file = ReadFile(path);
    const std::vector<std::size_t> starts = VersionStarts(file);
    ASSERT_GE(starts.size(), version + 2) << "a record written in several steps";
    const std::size_t end = version + 1 < starts.size() ? starts[version + 1] : file.size();
    file[(file.find('\n', starts[version]) + end) / 2] ^= 0x04;
    WriteFile(path, file);
}

// The latest version of the record, changed by `change`, as its only version.
void RewriteAsOnlyVersion(const std::string& path, const std::function<void(std::string&)>& change)
{
    std::string text;
    ASSERT_TRUE(platform::ReadLatestVersion(path, text));
    change(text);
    std::filesystem::remove(path);
    ASSERT_TRUE(platform::WriteVersion(path, text));
}

void ReplaceLine(std::string& text, int line, const std::string& with)
{
    std::size_t at = 0;
    for (int n = 0; n < line; ++n) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, with);
}

// The note line "#<key> ..." of the text replaced by `with`.
void ReplaceNote(std::string& text, const std::string& key, const std::string& with)
{
    const std::size_t at = text.find("\n#" + key + ' ') + 1;
    ASSERT_GT(at, 0u) << "the record notes " << key;
    text.replace(at, text.find('\n', at) - at, with);
}

// The record's latest version as its only one, with its first byte (the
// version's frame mark) turned into a digit: it reads as a record of no versions.
void MarkTurnedIntoADigit(const std::string& path)
{
    RewriteAsOnlyVersion(path, [](std::string&) {});
    std::string file = ReadFile(path);
    file[0] = '1';
    WriteFile(path, file);
}

struct DamagedRecordCase {
    const char* name;
    bool placed;  // the delivery is placed (refused at its XML), else waits before its mark
    std::function<void(const std::string& record)> damage;
    bool delivered;          // the latest whole version stands; else set aside and reported failed
    bool namesItsDownload;   // what is left of it names its download, which stays
};

}  // namespace

// A record damaged on disk is never dropped and never taken as an older
// state: with a whole version left the latest one stands (a damaged one with
// whole ones after it is no torn end); with none (or one that is no record,
// or another delivery's) the record moves aside, its delivery (its file
// name's) is reported failed once at that start so that the service offers
// it again, and the files it names stay. Each from the record of a real run.
TEST_F(HandedRecordTest, ADamagedRecordIsNeverDroppedNorTakenAsAnOlderState)
{
    const auto torn = [](const std::string& record) {
        RewriteAsOnlyVersion(record, [](std::string&) {});
        const std::string file = ReadFile(record);
        WriteFile(record, file.substr(0, file.size() - 10));
    };
    const auto flipOnly = [](const std::string& record) {
        RewriteAsOnlyVersion(record, [](std::string&) {});
        std::string file = ReadFile(record);
        file[file.size() - 10] ^= 0x04;
        WriteFile(record, file);
    };
    const DamagedRecordCase cases[] = {
        {"a flipped byte in the first version", true, [](const std::string& r) { FlipInVersion(r, 0); }, true, true},
        {"a flipped byte in a middle version", true, [](const std::string& r) { FlipInVersion(r, 1); }, true, true},
        {"its only version torn", false, torn, false, true},
        {"its only version with a flipped byte", false, flipOnly, false, true},
        {"a line that is no number", false,
         [](const std::string& r) { RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceLine(t, 2, "x"); }); }, false,
         true},
        {"an id line that is not the file name's", false,
         [](const std::string& r) { RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceLine(t, 0, "105"); }); }, false,
         true},
        {"an id line with a tail", false,
         [](const std::string& r) { RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceLine(t, 0, "104x"); }); },
         false, true},
        {"its frame mark turned into a digit", false, MarkTurnedIntoADigit, false, true},
        {"its frame mark turned into a digit, placed", true, MarkTurnedIntoADigit, false, false},
        {"a placed step past the last", true,
         [](const std::string& r) {
             RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceNote(t, "step", "#step 9"); });
         },
         false, false},
        {"a placed step below the first", true,
         [](const std::string& r) {
             RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceNote(t, "step", "#step -1"); });
         },
         false, false},
        {"a placed step with an empty place", true,
         [](const std::string& r) {
             RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceNote(t, "placed", "#placed "); });
         },
         false, false},
        {"an empty download line", false,
         [](const std::string& r) { RewriteAsOnlyVersion(r, [](std::string& t) { ReplaceLine(t, 3, ""); }); }, false,
         false},
        {"an emptied file", false, [](const std::string& r) { WriteFile(r, ""); }, false, false},
        {"a folder in its place", false,
         [](const std::string& r) {
             fs::remove(r);
             fs::create_directory(r);
         },
         false, false},
        {"a FIFO in its place", false,
         [](const std::string& r) {
             fs::remove(r);
             ASSERT_EQ(mkfifo(r.c_str(), 0600), 0);
         },
         false, false},
    };
    const std::string record = home / "data/processing/104.delivery";
    const std::string placed = home / "audio/Local Band - Long Song.wav";
    const std::string rule = home / "rule";
    UseOneWavCopyRule(settings, rule);
    settings.copymove_rule_1_action = kRuleMove;
    for (const DamagedRecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        log.clear();
        for (const char* folder : {"audio", "rule", "data/processing", "data/tmp"}) {
            fs::remove_all(home / folder);
            fs::create_directories(home / folder);
        }
        OfferWav("long.wav", 31);
        Session(c.placed ? "GetAssetXml" : "CreateMediaValueWatermark");
        ASSERT_TRUE(Waits());
        ASSERT_EQ(fs::exists(placed), c.placed);
        const std::vector<std::string> downloads = FilesIn(home / "data/tmp");
        ASSERT_EQ(downloads.size(), c.placed ? 0u : 1u);
        c.damage(record);
        Session();

        EXPECT_EQ(Outside(), outsideBefore);
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104}) << "once, by the transfer";
        if (c.delivered) {
            EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
            EXPECT_EQ(FilesIn(home / "audio"), std::vector<std::string>{"Local Band - Long Song.xml"});
            EXPECT_EQ(FilesIn(rule), std::vector<std::string>{"Local Band - Long Song.wav"}) << "moved by its rule";
            EXPECT_FALSE(Waits());
            continue;
        }
        EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{104}) << "offered again, at this start";
        EXPECT_EQ(FilesIn(home / "audio"),
                  c.placed ? std::vector<std::string>{"Local Band - Long Song.wav"} : std::vector<std::string>{})
            << "a placed file stays where it was";
        EXPECT_TRUE(FilesIn(rule).empty());
        EXPECT_TRUE(log.contains("cannot be read")) << "the log says why";
        EXPECT_FALSE(fs::exists(record)) << "no record is left to act on";
        EXPECT_TRUE(fs::exists(record + ".damaged")) << "set aside";
        if (c.namesItsDownload) {
            EXPECT_EQ(FilesIn(home / "data/tmp"), downloads) << "the download it names stays";
        }

        // The next start neither reads it again nor reports it again.
        log.clear();
        Session();
        EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), std::vector<int>{104});
        EXPECT_FALSE(log.contains("cannot be read"));
        if (c.namesItsDownload) {
            EXPECT_EQ(FilesIn(home / "data/tmp"), downloads);
        }
        fs::remove_all(record + ".damaged");
    }
}

// The Completed a transfer owes is noted in its delivery's record before it
// is sent. One the service did not take (an answer of HTTP 500, or its error
// reply in any spelling, which leaves the service without an outcome just the same) goes out
// again at the check after the transfer, then at each start's check until
// the service takes it: once taken it is never sent again. The service
// offers the delivery at every check meanwhile; it is placed once.
TEST_F(HandedRecordTest, ACompletedTheServiceDidNotTakeGoesOutAgainBeforeTheNextCheck)
{
    const struct {
        const char* name;
        int refusals;                   // the Completed is not taken this often
        const char* fault;              // how the service answers it
        const char* logged = nullptr;   // the error reply's message, as the log gives it
        const char* spelled = nullptr;  // the error reply as the service spells it, in its envelope
    } cases[] = {
        {"not taken once: sent at the check after the transfer", 1, "500"},
        {"not taken twice: sent at the next start", 2, "500"},
        {"not taken three times: sent at each start until taken", 3, "500"},
        {"answered with the error reply twice", 2, "error", "No outcome can be stored now"},
        {"answered with the error reply and its code three times", 3, "error:DB_DOWN", "No outcome can be stored now"},
        {"answered with the error reply in lower case twice", 2, nullptr, "Not stored now",
         "<error><errorcode>DB_DOWN</errorcode><errormessage>Not stored now</errormessage></error>"},
        {"answered with the error reply in its namespace twice", 2, nullptr, "Not stored now",
         "<Error xmlns=\"http://services.plenk.test/\"><ErrorMessage>Not stored now</ErrorMessage></Error>"}};
    const std::vector<std::string> placed = {"Local Band - Long Song.wav", "Local Band - Long Song.xml"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        log.clear();
        fs::remove_all(home / "audio");
        fs::create_directories(home / "audio");
        OfferWav("short.wav", 2, true);
        if (c.spelled)
            service.setReply("DownloadAsset_Completed", c.spelled, 200, true, c.refusals);
        else
            service.scriptFault("DownloadAsset_Completed", c.fault, c.refusals, c.logged ? c.logged : "");
        // The transfer and the check after it each send it once, then one start each.
        for (int session = 1; session <= c.refusals; ++session) {
            SCOPED_TRACE(session);
            Session();
            EXPECT_EQ(Waits(), session < c.refusals) << "the record stands while it owes the Completed";
            EXPECT_EQ(FilesIn(home / "audio"), placed) << "placed once";
        }
        Session();

        EXPECT_FALSE(Waits());
        EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>(c.refusals + 1, 104))
            << "not taken, then sent until taken once";
        EXPECT_EQ(FilesIn(home / "audio"), placed);
        EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
        EXPECT_TRUE(service.requestsOf("DownloadAsset_Failed").empty());
        EXPECT_EQ(log.contains("offered again is not downloaded"), c.refusals > 1);
        if (c.logged) {
            EXPECT_TRUE(
                log.contains("HTTPGET on DownloadAsset_Completed returned an Error - " + std::string(c.logged)));
        }
    }
}

// The processing's Failed answered with the service's error reply stays
// owed as the Completed before it does, while the service, having heard of
// no outcome, offers the delivery again: it is downloaded once, nothing of it
// stays, and the record goes once the service took the Failed.
TEST_F(HandedRecordTest, AFailedAnsweredWithAnErrorReplyGoesOutAgainUntilTaken)
{
    MakeWav(served / "short.wav", 2);
    std::string reply = Announce(
        {"Audio", "Long Song", "short.wav", std::int64_t(fs::file_size(served / "short.wav")), 104, 204, 1, ""});
    reply.insert(reply.find("</Audio>"), "<CRCCheck>00000000000000000000000000000000</CRCCheck>");
    service.setDeliveries({reply}, true);
    // Sent by the transfer, then by the check after it and by the processing
    // (in either order): the check always meets the offer while it is owed.
    service.scriptFault("DownloadAsset_Completed", "error", 3, "Not now");
    service.scriptFault("DownloadAsset_Failed", "error:DB_DOWN", 2, "Not now either");
    for (int session = 1; session <= 6 && (session == 1 || Waits()); ++session) Session();

    EXPECT_FALSE(Waits()) << "the record goes once the service took what it owed";
    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), (std::vector<int>{104, 104, 104, 104}));
    EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), (std::vector<int>{104, 104, 104}));
    EXPECT_TRUE(log.contains("offered again is not downloaded"));
    EXPECT_TRUE(log.contains("HTTPGET on DownloadAsset_Failed returned an Error - Not now either"));
    int downloads = 0;
    for (const std::string& line : log.lines()) downloads += line.find("Download Starting: ") != std::string::npos;
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(FilesIn(home / "audio").empty());
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty());
}

// A run killed inside the first write of a delivery's record (before its
// rename) left the write's temporary file, which names the download: that
// is no record. The delivery, offered again, is delivered once and nothing
// of the first download stays in data/tmp.
TEST_F(HandedRecordTest, AKilledFirstWriteOfARecordKeepsNothingOfItsDownload)
{
    const std::string record = home / "data/processing/104.delivery";
    OfferWav("long.wav", 31);
    Session("CreateMediaValueWatermark");
    ASSERT_TRUE(Waits());
    ASSERT_EQ(FilesIn(home / "data/tmp").size(), 1u);
    // The first version as the first write had it in its temporary file, the writer gone.
    const std::string file = ReadFile(record);
    const std::vector<std::size_t> versions = VersionStarts(file);
    ASSERT_GE(versions.size(), 2u);
    const pid_t writer = fork();
    if (writer == 0) _exit(0);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    WriteFile(home / ("data/processing/.104.delivery.plenk-tmp." + std::to_string(writer) + ".Ab3dEf"),
              file.substr(0, versions[1]));
    fs::remove(record);
    service.reset();
    OfferWav("long.wav", 31);
    Session();

    EXPECT_FALSE(Waits());
    EXPECT_TRUE(FilesIn(home / "data/tmp").empty()) << "nothing of the first download stays";
    EXPECT_TRUE(fs::is_empty(home / "data/processing"));
    EXPECT_EQ(FilesIn(home / "audio"),
              (std::vector<std::string>{"Local Band - Long Song.wav", "Local Band - Long Song.xml"}));
}

// The processing's Failed refused for an expired token counts as a refused
// report of the transfer does: the session ends as expired, never as one
// superseded by a log-in elsewhere, and the next session sends it once.
TEST_F(HandedRecordTest, AFailedRefusedForAnExpiredTokenEndsTheSessionAsExpired)
{
    MakeWav(served / "short.wav", 2);
    std::string reply = Announce(
        {"Audio", "Long Song", "short.wav", std::int64_t(fs::file_size(served / "short.wav")), 104, 204, 1, ""});
    reply.insert(reply.find("</Audio>"), "<CRCCheck>00000000000000000000000000000000</CRCCheck>");
    service.setDeliveries({reply});
    Session("DownloadAsset_Failed");
    // The check after the transfer may come before the report; then the next poll meets the expiry.
    if (view.expired + view.superseded == 0) {
        ASSERT_TRUE(cycle->StartDownloadCheck(true));
        ASSERT_TRUE(RunCycle());
    }
    EXPECT_EQ(view.expired, 1);
    EXPECT_EQ(view.superseded, 0);
    EXPECT_TRUE(Waits()) << "the record owes the Failed";
    // Refused once, or again at a check that met the expiry before the session ended.
    const std::vector<int> refused = ReportedIds("DownloadAsset_Failed");
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(std::count(refused.begin(), refused.end(), 104), static_cast<std::ptrdiff_t>(refused.size()));

    Session();
    // Then taken once, in the next session.
    std::vector<int> all = refused;
    all.push_back(104);
    EXPECT_EQ(ReportedIds("DownloadAsset_Failed"), all);
    EXPECT_FALSE(Waits());
    EXPECT_TRUE(FilesIn(home / "audio").empty());
}

// A record written before reports were noted in it is read as it was: its
// Completed counts as sent, and the delivery is finished without a second one.
TEST_F(HandedRecordTest, ARecordWithoutReportNotesIsFinishedWithoutAReport)
{
    const std::string record = home / "data/processing/104.delivery";
    UseOneWavCopyRule(settings, home / "rule");
    OfferWav("long.wav", 31);
    Session("CreateMediaValueWatermark");
    ASSERT_TRUE(Waits());
    std::string text;
    ASSERT_TRUE(platform::ReadLatestVersion(record, text));
    for (auto note = text.find("\n#report "); note != std::string::npos; note = text.find("\n#report "))
        text.erase(note + 1, text.find('\n', note + 1) - note);
    ASSERT_TRUE(platform::WriteVersion(record, text));
    Session();

    EXPECT_FALSE(Waits());
    ExpectTheLongSongDeliveredOnce();
}
