// The sender's road end to end: tests/e2e/sender_run.sh (the road of
// scripts/run.sh --sender) runs the sender driver over PLENKAPP's real
// windows once per route, against the local service, tinyproxy, nginx and
// sshd, with one cut per route; each test checks one result with outside
// tools. "--routes a,b" runs only those routes (with what --faults adds to
// each: its "-again" run, the SFTP cut); tests of routes not run skip.
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plenk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kBuild = PLENK_BINARY_DIR;

// "--large" (SenderRunLargeTest): the release's WAV an hour long, in a work folder of its own.
bool Large()
{
    for (const std::string& arg : ::testing::internal::GetArgvs())
        if (arg == "--large") return true;
    return false;
}
// The value of "--routes": the routes this run drives (empty: every route).
const std::string& RoutesArgument()
{
    static const std::string routes = [] {
        const std::vector<std::string> args = ::testing::internal::GetArgvs();
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--routes") return args[i + 1];
        return std::string();
    }();
    return routes;
}
// Whether `route` ("holven-again", "aspera-cut" run with their route) is driven by this run.
bool InRun(const std::string& route)
{
    // The large run sends the hour-long WAV once per route: no "-again" runs.
    if (Large() && route.ends_with("-again")) return false;
    if (RoutesArgument().empty()) return true;
    const std::string base = route.substr(0, route.find('-'));
    return ("," + RoutesArgument() + ",").find("," + base + ",") != std::string::npos;
}
// Each run has a work folder of its own: runs of other routes go on beside it.
const std::string& Work()
{
    static const std::string work = [] {
        std::string name = RoutesArgument().empty() ? "run" : RoutesArgument();
        std::replace(name.begin(), name.end(), ',', '-');
        return kBuild + "/tests/e2e-sender-" + name + (Large() ? "-large" : "");
    }();
    return work;
}
// Skips a test of a route this run does not drive.
#define SKIP_UNLESS_IN_RUN(route) \
    if (!InRun(route)) GTEST_SKIP() << (route) << " is not in this run"
// Of `routes`, those this run drives.
std::vector<std::string> InRunOf(std::initializer_list<const char*> routes)
{
    std::vector<std::string> driven;
    for (const char* route : routes)
        if (InRun(route)) driven.push_back(route);
    return driven;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Shell(const std::string& command, int* status = nullptr) { return RunCommand(command + " 2>&1", status); }

struct RunResult {
    int status = -1;
    std::string output;
    std::map<std::string, json> routes;  // route -> its report (steps, result, stored files)
    std::map<std::string, std::string> secrets;
    json checks = json::object();  // sender_checks.py: check -> route -> {checked, problems}
};

RunResult& Result()
{
    static RunResult result;
    return result;
}

class SenderRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RunResult& r = Result();
        r.output = Shell(
            "env -u DISPLAY bash " + Quote(std::string(PLENK_SOURCE_DIR) + "/tests/e2e/sender_run.sh") + " --build " +
                Quote(kBuild) + " --work " + Quote(Work()) +
                (RoutesArgument().empty() ? "" : " --routes " + Quote(RoutesArgument())) +
                (Large() ? " --large --faults --seconds 900" : " --faults --seconds 300") +
                " --screenshots " + Quote(kBuild + "/screenshots"),
            &r.status);
        std::ifstream summary(Work() + "/summary.json");
        if (summary) {
            const json reports = json::parse(summary, nullptr, false);
            if (reports.is_array())
                for (const json& report : reports) r.routes[report.value("route", "")] = report;
        }
        std::ifstream checks(Work() + "/checks.json");
        if (checks) r.checks = json::parse(checks, nullptr, false);
        std::ifstream secrets(Work() + "/run/secrets");
        for (std::string line; std::getline(secrets, line);)
            if (auto eq = line.find('='); eq != std::string::npos) r.secrets[line.substr(0, eq)] = line.substr(eq + 1);
    }

    // 3: the routes ran, only a check of sender_checks.py failed (each test below names its own).
    void SetUp() override { ASSERT_TRUE(Result().status == 0 || Result().status == 3) << Result().output; }

    static const json& Route(const std::string& name)
    {
        static const json none = json::object();
        auto found = Result().routes.find(name);
        if (found == Result().routes.end()) ADD_FAILURE() << "no report of route " << name << "\n" << Result().output;
        return found == Result().routes.end() ? none : found->second;
    }
    static std::string Outcome(const json& route, const std::string& step)
    {
        for (const json& s : route.value("steps", json::array()))
            if (s.value("step", "") == step) return s.value("outcome", "");
        return "absent";
    }
    static std::string Note(const json& route, const std::string& step)
    {
        for (const json& s : route.value("steps", json::array()))
            if (s.value("step", "") == step) return s.value("note", "");
        return "";
    }
    // Every sample file of the route stored once, equal by md5sum to its source.
    static void ExpectEveryFileStored(const json& route)
    {
        ASSERT_FALSE(route.value("stored", json::array()).empty());
        for (const json& entry : route["stored"]) {
            ASSERT_TRUE(entry["stored"].is_string()) << entry["source"] << " was not stored";
            EXPECT_EQ(Shell("md5sum < " + Quote(entry["stored"])), Shell("md5sum < " + Quote(entry["source"])));
        }
        EXPECT_EQ(route.value("stored_count", 0), static_cast<int>(route["stored"].size())) << "nothing twice";
    }
    // The text `xpath` selects in the XML file `path`, as plain text (xmlstarlet sel -T).
    static std::string Select(const std::string& path, const std::string& xpath)
    {
        return Shell("xmlstarlet sel -T -t -v " + Quote(xpath) + " " + Quote(path));
    }
    // The award editions place every file as their path does: images and
    // documents sent to the non-process server and left in place; the WAV, the
    // MP3 and the video committed without a transfer and moved into the award
    // folder under the name the service returned. Uploaded, the list empties.
    static void ExpectAwardFilesPlaced(const json& route, const std::string& edition)
    {
        SCOPED_TRACE(edition);
        EXPECT_EQ(route.value("result", json()), json(-4));
        EXPECT_EQ(Outcome(route, "edit the metadata"), "ok");
        EXPECT_EQ(Outcome(route, "the list is empty afterwards"), "ok");
        const json returned = route.value("award_returned", json::object());
        ASSERT_EQ(returned.size(), 3u);
        std::set<std::string> held;
        for (const json& entry : route.value("award_held", json::array()))
            held.insert(entry["name"].get<std::string>());
        EXPECT_EQ(held.size(), 3u) << "the award folder holds only the moved files";
        for (const auto& [source, name] : returned.items()) {
            EXPECT_TRUE(held.count(name.get<std::string>())) << name;
            EXPECT_EQ(
                Shell("md5sum < " + Quote(route["award_folder"].get<std::string>() + "/" + name.get<std::string>())),
                Shell("md5sum < " + Quote(Work() + "/samples/release/" + source)))
                << source;
            EXPECT_FALSE(fs::exists(Work() + "/routes/" + edition + "/samples/" + source))
                << source << " was not moved";
        }
        // The PNG and the PDF: stored once each, md5-equal, by the non-process server.
        ExpectEveryFileStored(route);
        EXPECT_EQ(route.value("award_stored", json::array()).size(), 2u);
        for (const json& entry : route.value("award_stored", json::array())) EXPECT_EQ(entry["server"], "nonprocess");
        // The first request block was refused once (the cut) and sent again: one block more than the files.
        EXPECT_EQ(route.value("award_request_blocks", json::object()), json({{"nonprocess", 3}}));
        const json operations = route.value("award_operations", json::object());
        const std::string commit = edition == "zeph" ? "CommitUploadZeph" : "CommitUploadHolven";
        EXPECT_EQ(operations.value(commit, 0), 3);
        EXPECT_EQ(operations.value(commit + "Force", 0), 2);
        EXPECT_EQ(operations.value("SaveAssetMetaData", 0), 5);
        EXPECT_EQ(operations.value("AbortUploadNew", -1), 0);
    }

    static int MessagesHolding(const json& route, const std::string& text)
    {
        int count = 0;
        for (const json& message : route.value("messages", json::array()))
            count += message.get<std::string>().find(text) != std::string::npos;
        return count;
    }
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(SenderRunTest, SocketRouteStoresEveryFileAndEndsWithoutARelease)
{
    SKIP_UNLESS_IN_RUN("socket");
    const json& socket = Route("socket");
    EXPECT_EQ(Outcome(socket, "add files"), "ok");
    EXPECT_EQ(Note(socket, "add files"), "5 of 5 rows");
    EXPECT_EQ(socket.value("result", json()), json(-4));
    ExpectEveryFileStored(socket);
    // The socket servers, not the web operations, carried the files.
    EXPECT_GT(socket.value("socket_requests", 0), 0);
    EXPECT_EQ(socket.value("chunk_requests", -1), 0);
    // The first data connection was dropped: the WAV was offered again (a resume).
    int uploadAssets = 0;
    std::ifstream in(Work() + "/run/service-requests.jsonl");
    std::map<std::string, int> offers;
    for (std::string line; std::getline(in, line);) {
        const json r = json::parse(line, nullptr, false);
        if (r.is_object() && r.value("kind", json()) == json("uploadAsset"))
            ++offers[r["fields"].value("assetGUID", "")];
    }
    for (const auto& [guid, count] : offers) uploadAssets = std::max(uploadAssets, count);
    EXPECT_GE(uploadAssets, 2) << "no asset was resumed after the dropped connection";
}

TEST_F(SenderRunTest, ChunkedRouteGoesThroughTheProxyAndRetriesTheRefusedChunk)
{
    SKIP_UNLESS_IN_RUN("chunked");
    const json& chunked = Route("chunked");
    EXPECT_EQ(chunked.value("result", json()), json(-4));
    ExpectEveryFileStored(chunked);
    EXPECT_EQ(chunked.value("socket_requests", -1), 0);
    const int chunks = chunked.value("chunk_requests", 0);
    ASSERT_GT(chunks, 0);
    // The web operations go over https, so tinyproxy sees one tunnel per
    // request (each call has a connection of its own): at least as many
    // tunnels as the upload's operations the service got, chunks included.
    const std::string proxyLog = ReadAll(Work() + "/proxy/tinyproxy.log");
    int tunnels = 0;
    for (std::size_t at = proxyLog.find("): CONNECT localhost:"); at != std::string::npos;
         at = proxyLog.find("): CONNECT localhost:", at + 1))
        ++tunnels;
    EXPECT_GE(tunnels, chunked.value("upload_operations", 1 << 20));
    EXPECT_GT(chunked.value("upload_operations", 0), chunks);
    // The refused chunk was sent again: one more chunk than the files need (2 MiB each).
    int needed = 0;
    for (const json& entry : chunked["stored"])
        needed += static_cast<int>((fs::file_size(entry["source"].get<std::string>()) + 2097151) / 2097152);
    EXPECT_EQ(chunks, needed + 1);
}

TEST_F(SenderRunTest, CancelAllUploadsEndsWithMinus5AndNoLaterFileIsStored)
{
    SKIP_UNLESS_IN_RUN("cancel");
    const json& cancel = Route("cancel");
    EXPECT_TRUE(cancel.value("cancel_asked", false));
    EXPECT_EQ(cancel.value("result", json()), json(-5));
    // The running file was cancelled on the service; no later file was even offered.
    EXPECT_EQ(cancel.value("socket_assets", 0), 1);
    EXPECT_EQ(cancel.value("socket_cancels", 0), 1);
    for (const json& entry : cancel.value("stored", json::array()))
        EXPECT_TRUE(entry["stored"].is_null()) << entry["source"] << " reached the service whole";
    EXPECT_LE(cancel.value("stored_count", 99), 1) << "more than the cancelled file's part";
}

// The accelerated route: the release (named by its Nominee ID) goes to the
// run's sshd, every file is committed once, the release is committed and its
// page opened once in the (recording) browser.
TEST_F(SenderRunTest, AcceleratedRouteSendsTheReleaseOverSftpCommitsItAndOpensItsPageOnce)
{
    SKIP_UNLESS_IN_RUN("aspera");
    const json& aspera = Route("aspera");
    EXPECT_EQ(Note(aspera, "give the release its Nominee ID"), "typed NOM-4711");
    EXPECT_EQ(Note(aspera, "upload"), "the page opened the accelerated transfer window");
    ASSERT_TRUE(aspera.value("result", json()).is_number_integer()) << aspera.dump(1);
    const int releaseId = aspera["result"].get<int>();
    EXPECT_GE(releaseId, 0) << "a release ID";
    ExpectEveryFileStored(aspera);
    for (const json& file : aspera.value("sftp_files", json::array())) {
        EXPECT_TRUE(file.value("layout", false)) << file["path"] << " is not <token>/<guid>/<guid>.<format>";
        EXPECT_EQ(file.value("commits", 0), 1) << file["path"];
    }
    const json releases = aspera.value("commit_release", json::array());
    ASSERT_EQ(releases.size(), 1u);
    const std::string mediaIds = releases[0].value("mediaIDs", "");
    EXPECT_EQ(std::count(mediaIds.begin(), mediaIds.end(), ','), 4) << "the five files' media IDs: " << mediaIds;
    const json opened = aspera.value("browser_opened", json::array());
    ASSERT_EQ(opened.size(), 1u) << "the release page opens once";
    const std::string address = opened[0].get<std::string>();
    EXPECT_NE(address.find("/PLENK.WebApp.Public/Manager/Releases/CreateRelease2.aspx?agentTokenId="),
              std::string::npos)
        << address;
    EXPECT_NE(address.find("&contactListID=4711&mediaID=" + std::to_string(releaseId)), std::string::npos) << address;
    EXPECT_EQ(Outcome(aspera, "the list is empty afterwards"), "ok");
    EXPECT_GT(fs::file_size(kBuild + "/screenshots/sender-aspera-transfer.png"), 1000u);
}

// The SFTP session killed while the WAV was under way: the page keeps the
// file with its message; at the next start the program offers the
// incomplete upload, continues it at the size the host holds and commits it.
TEST_F(SenderRunTest, AKilledSftpSessionLeavesTheFileListedAndTheNextStartResumesIt)
{
    SKIP_UNLESS_IN_RUN("aspera-cut");
    const json& cut = Route("aspera-cut");
    ASSERT_TRUE(cut.contains("sftp_cut")) << "the session was never killed";
    const json& killed = cut["sftp_cut"];
    EXPECT_GE(killed.value("bytes", 0), 4 << 20);
    EXPECT_FALSE(killed.value("killed", json::array()).empty());
    EXPECT_EQ(cut.value("result", json()), json(-6));
    bool told = false;
    for (const json& text : cut.value("messages", json::array()))
        told |= text.get<std::string>().find(
                    "Some files failed to upload, they have been left in the upload window. "
                    "Please review & attempt to re-upload.") != std::string::npos;
    EXPECT_TRUE(told) << cut.value("messages", json::array()).dump();
    EXPECT_EQ(Note(cut, "the cut file stays listed"), "1 rows listed");
    EXPECT_EQ(cut.value("file_results", json::array()), json::array({2, 1, 1, 1, 1}))
        << "the WAV failed, the rest arrived";

    // The next start of the program in the same home.
    const json resume = cut.value("resume", json::object());
    EXPECT_EQ(Outcome(resume, "the incomplete upload is resumed after the log-in"), "ok") << resume.dump(1);
    ASSERT_FALSE(resume.value("messages", json::array()).empty());
    EXPECT_NE(resume["messages"][0].get<std::string>().find("You have incomplete uploads!"), std::string::npos);
    EXPECT_EQ(resume.value("result", json()), json(-4));
    EXPECT_EQ(resume.value("file_results", json::array()), json::array({1}));
    // Every file whole on the host, each committed once; the WAV's put went on where the host's copy ended.
    ExpectEveryFileStored(cut);
    for (const json& file : cut.value("sftp_files", json::array())) {
        EXPECT_TRUE(file.value("layout", false)) << file["path"];
        EXPECT_EQ(file.value("commits", 0), 1) << file["path"];
    }
    // The put went on exactly where the killed session left the host's copy.
    int status = -1;
    Shell("grep -rqF " +
              Quote("The transfer host already held " + std::to_string(killed.value("bytes", 0)) + " bytes") + " " +
              Quote(Work() + "/routes/aspera-cut/home/data/logs"),
          &status);
    EXPECT_EQ(status, 0) << "no put resumed at " << killed.value("bytes", 0) << " bytes in the program's log";
    EXPECT_TRUE(cut.value("commit_release", json::array()).empty()) << "no release without a Nominee ID";
}

TEST_F(SenderRunTest, OrderRouteUploadsTheSpotsWithTheValuesTypedInTheOrderEditor)
{
    SKIP_UNLESS_IN_RUN("order");
    const json& order = Route("order");
    EXPECT_EQ(Outcome(order, "open the order page"), "ok");
    EXPECT_EQ(Note(order, "add files"), "2 of 2 rows");
    EXPECT_EQ(Outcome(order, "check the video"), "ok");
    EXPECT_EQ(Outcome(order, "edit the metadata"), "ok");
    // Each field showed what was typed (the note names any that did not).
    EXPECT_EQ(Note(order, "edit the metadata"), "2 spot(s) typed");
    EXPECT_EQ(Note(order, "upload"), "the page opened the transfer window");
    EXPECT_EQ(order.value("result", json()), json(-4));
    EXPECT_EQ(Outcome(order, "the list is empty afterwards"), "ok");
    ExpectEveryFileStored(order);
    // Each spot's commit is well-formed and carries the values typed for it.
    const json spots = order.value("order_spots", json::array());
    const json commits = order.value("metadata_fragments", json::array());
    ASSERT_EQ(spots.size(), 2u);
    ASSERT_EQ(commits.size(), 2u);
    for (const json& spot : spots) {
        const bool video = spot.value("kind", "") == "video";
        const std::string element = video ? "/commitAsset/adVideoAsset/" : "/commitAsset/adAudioAsset/";
        std::string commit;
        for (const json& path : commits)
            if (Select(path, "count(" + element + "isci)") == "1") commit = path;
        ASSERT_FALSE(commit.empty()) << "no commit with " << element;
        EXPECT_EQ(Shell("xmllint --noout " + Quote(commit)), "") << commit;
        std::vector<std::pair<std::string, std::string>> fields = {
            {"ad_id", "isci"}, {"brand", "brand"}, {"spot_title", "title"}};
        if (video)
            fields.insert(fields.end(), {{"order_number", "jobNumber[1]"},
                                         {"telecast_number", "telecasterNumber"},
                                         {"start_of_message", "som"},
                                         {"length_of_message", "duration"},
                                         {"end_of_message", "eom"}});
        else
            fields.emplace_back("order_number", "orderNumber");
        for (const auto& [name, tag] : fields)
            EXPECT_EQ(Select(commit, element + tag), spot.value(name, "?")) << name << " in " << commit;
    }
    EXPECT_GT(fs::file_size(kBuild + "/screenshots/sender-order-editor-video.png"), 1000u);
}

TEST_F(SenderRunTest, ATitleWithAmpersandLessThanAndCdataEndReadsBackByteEqual)
{
    // The release editor gave the WAV this title on every release route; the
    // socket commit and the chunked SaveAssetMetaData carry it.
    const std::vector<std::string> names = InRunOf({"socket", "chunked"});
    if (names.empty()) GTEST_SKIP() << "neither route is in this run";
    for (const std::string& name : names) {
        const json& route = Route(name);
        const std::string title = route.value("release_title", "");
        ASSERT_EQ(title, "Take & Give <Live> ]]> Mix") << name;
        std::string carried;
        for (const json& path : route.value("metadata_fragments", json::array())) {
            EXPECT_EQ(Shell("xmllint --noout " + Quote(path)), "") << path;
            if (Select(path, "/commitAsset/audioAsset/title | /Upload/Assets/title") == title) carried = path;
        }
        EXPECT_FALSE(carried.empty()) << name << ": no metadata fragment carries the title byte-equal";
    }
}

TEST_F(SenderRunTest, ZephAsksForTheSubmissionIdAndMovesItsFilesUnderTheReturnedNames)
{
    SKIP_UNLESS_IN_RUN("zeph");
    const json& zeph = Route("zeph");
    // Left empty, the Submission ID is asked for once at Upload; answered yes, the files go without a release.
    EXPECT_EQ(Outcome(zeph, "Submission ID question answered"), "ok");
    EXPECT_EQ(MessagesHolding(zeph,
                              "You have not supplied a Submission ID, do you wish to upload and not associate "
                              "with a Release?"),
              1);
    ExpectAwardFilesPlaced(zeph, "zeph");
    EXPECT_EQ(zeph["award_operations"].value("SaveReleaseMetaData", -1), 0);
    EXPECT_EQ(zeph["award_operations"].value("CommitRelease", -1), 0);
}

TEST_F(SenderRunTest, HolvenRefusesTheUploadWithoutANomineeIdThenCommitsTheRelease)
{
    SKIP_UNLESS_IN_RUN("holven");
    const json& holven = Route("holven");
    // The ID field as the page shows it is refused, nothing sent; the typed Nominee ID names the release.
    EXPECT_EQ(Outcome(holven, "upload without a Nominee ID"), "ok");
    EXPECT_EQ(holven.value("award_id_refused", ""), "Please provide a Nominee ID");
    EXPECT_EQ(MessagesHolding(holven, "Please provide a unique Nominee ID to upload this album!"), 1);
    EXPECT_EQ(Outcome(holven, "type the Nominee ID"), "ok");
    ExpectAwardFilesPlaced(holven, "holven");
    const json release = holven.value("award_release_xml", json::array());
    ASSERT_EQ(release.size(), 1u);
    // The typed ID titles the release, its "-" coded as the HOLVEN elements code special characters.
    EXPECT_EQ(holven.value("award_id_typed", ""), "NOM-2026-0042");
    EXPECT_EQ(release[0], "<Release><Title>NOMplenk452026plenk450042</Title></Release>");
    // One CommitRelease with the media IDs of the three committed files.
    EXPECT_EQ(holven.value("award_media_ids", json::array()), json::array({"7101,7102,7103"}));
}

TEST_F(SenderRunTest, TheVideoIsCheckedAndItsArtistEditedBeforeTheUpload)
{
    // With the tester module built, the quality tests run and their level goes to the result page.
    const bool testerModule = fs::exists(kBuild + "/bin/plenkqatester.so");
    const std::vector<std::string> names = InRunOf({"socket", "chunked", "cancel"});
    if (names.empty()) GTEST_SKIP() << "none of the routes is in this run";
    for (const std::string& name : names) {
        const json& route = Route(name);
        EXPECT_EQ(Outcome(route, "check the video"), "ok") << name;
        const json pages = route.value("video_check_pages", json::array());
        ASSERT_EQ(pages.size(), 1u) << name;
        const std::string address = pages[0].get<std::string>();
        EXPECT_NE(address.find("/VideoUpload/VideoQA2.aspx?videoQALevel=" + std::string(testerModule ? "1" : "0")),
                  std::string::npos)
            << address;
        // Every file without an artist got one in the editor, so the page let the upload start.
        EXPECT_EQ(Outcome(route, "edit the metadata"), "ok") << name;
        EXPECT_EQ(Note(route, "upload"), "the page opened the transfer window") << name;
        // The page's own hand-over: uploaded files leave the list, cancelled ones stay.
        if (name == "cancel")
            EXPECT_EQ(Outcome(route, "the cancelled files stay listed"), "ok");
        else
            EXPECT_EQ(Outcome(route, "the list is empty afterwards"), "ok") << name;
    }
}

TEST_F(SenderRunTest, PicturesOfThePagesAndTheTransferWindows)
{
    const std::pair<const char*, const char*> pictures[] = {
        {"socket", "sender-socket-release-page.png"}, {"socket", "sender-socket-transfer.png"},
        {"chunked", "sender-chunked-transfer.png"},   {"order", "sender-order-order-page.png"},
        {"socket", "sender-socket-video-check.png"},  {"order", "sender-order-video-check.png"},
        {"socket", "sender-socket-editor.png"}};
    bool any = false;
    for (const auto& [route, name] : pictures) {
        if (!InRun(route)) continue;
        any = true;
        EXPECT_GT(fs::file_size(kBuild + "/screenshots/" + name), 1000u) << name;
    }
    if (!any) GTEST_SKIP() << "no pictured route is in this run";
}

TEST_F(SenderRunTest, NoSecretInAnyLog)
{
    ASSERT_EQ(Result().secrets.size(), 3u);
    for (const auto& [name, secret] : Result().secrets) {
        ASSERT_GE(secret.size(), 8u);
        int status = -1;
        const std::string found =
            Shell("grep -rlF --exclude=secrets --exclude='*.conf' --exclude=config.xml --exclude=user_key " +
                      Quote(secret) + " " + Quote(Work() + "/routes") + " " + Quote(Work() + "/run") + " " +
                      Quote(Work() + "/proxy") + " " + Quote(Work() + "/nginx"),
                  &status);
        EXPECT_NE(status, 0) << name << " found in: " << found;
    }
}

TEST_F(SenderRunTest, TheAgentTokenIsNeverInTheClearInTheProgramsLogs)
{
    // Every token the socket server was sent; the program logs only its first characters.
    std::set<std::string> tokens;
    std::ifstream in(Work() + "/run/service-requests.jsonl");
    for (std::string line; std::getline(in, line);) {
        const json r = json::parse(line, nullptr, false);
        if (r.is_object() && r.contains("fields")) tokens.insert(r["fields"].value("agentToken", ""));
    }
    tokens.erase("");
    // The chunked and accelerated routes send no token to a socket server.
    if (tokens.empty() && InRunOf({"socket", "cancel", "order", "zeph", "holven"}).empty())
        GTEST_SKIP() << "no socket server was sent a token in this run";
    ASSERT_FALSE(tokens.empty());
    for (const std::string& token : tokens) {
        int status = -1;
        const std::string found =
            Shell("grep -rlF " + Quote(token) + " " + Quote(Work()) + "/routes/*/home/data/logs", &status);
        EXPECT_NE(status, 0) << "agent token in the clear in: " << found;
    }
}

TEST_F(SenderRunTest, EveryCheckAcrossTheRoutesPasses)
{
    // Each check of sender_checks.py, with the routes it must have found something to check on.
    const std::map<std::string, std::vector<std::string>> mustCheck = {
        {"video-check", {"socket", "chunked", "cancel", "order"}},  // qaprobe-check's results in VideoQA2.aspx
        {"xml", {"socket", "chunked", "cancel"}},                   // xmllint, titles and artists by xmlstarlet
        {"secrets", {"socket", "chunked", "cancel", "order"}},      // logs, home data, the driver's output
        {"proxy", {"chunked"}},                                     // the web operations through tinyproxy
        {"pictures", {"socket", "chunked", "cancel", "order"}},     // one per step got through
        // Each file committed once, inside its release, after a cancel and a second upload.
        {"commits", {"socket-again", "chunked-again", "aspera-again", "zeph-again", "holven-again", "order-again"}},
    };
    ASSERT_TRUE(Result().checks.is_object()) << Result().output;
    for (const auto& [check, routes] : mustCheck) {
        const json& byRoute = Result().checks.value(check, json::object());
        for (const auto& [route, found] : byRoute.items())
            EXPECT_EQ(found.value("problems", json::array()), json::array()) << check << " of route " << route;
        for (const std::string& route : routes) {
            if (!InRun(route)) continue;
            EXPECT_GT(byRoute.value(route, json::object()).value("checked", 0), 0) << check << " of " << route;
        }
    }
    // The XML check compared what the editor typed, not only what the files brought.
    if (InRun("socket")) {
        bool editedArtist = false;
        for (const json& row : Route("socket").value("rows", json::array()))
            editedArtist |= row.value("artist", "") == "Sender Run Band";
        EXPECT_TRUE(editedArtist);
    }
}

// Every route once more: "Cancel all uploads" once the second file starts,
// the files left listed uploaded again, then the program's next start. The
// committed files leave the list, the rest go in the second upload, and the
// next log-in has nothing left to offer.
TEST_F(SenderRunTest, ACancelledUploadSentAgainLeavesNothingToOffer)
{
    const std::vector<std::string> routes =
        InRunOf({"socket-again", "chunked-again", "aspera-again", "zeph-again", "holven-again", "order-again"});
    if (routes.empty()) GTEST_SKIP() << "no route run again in this run";
    for (const std::string& route : routes) {
        SCOPED_TRACE(route);
        const json& report = Route(route);
        const json again = report.value("cancel_again", json::object());
        EXPECT_TRUE(again.value("cancel_asked", false));
        EXPECT_EQ(Outcome(report, "the rows left listed after the cancel"), "ok");
        EXPECT_NE(Outcome(report, "wait for the second upload's end"), "failed");
        EXPECT_EQ(again.value("rows_after_again", json::array()), json::array());
        std::ifstream next(Work() + "/routes/" + route + "/next-log-in.json");
        const json offer = next ? json::parse(next, nullptr, false) : json();
        ASSERT_TRUE(offer.is_object()) << "no result of the next start";
        EXPECT_FALSE(offer.value("cancel_again", json::object()).value("offered", true)) << offer.dump();
    }
}

TEST_F(SenderRunTest, TheVideoCheckSendsLoudness100WithTheShippedTesterSettings)
{
    // No loudness thresholds in the tester's settings: the loudness result is "not run" on every route.
    std::ifstream in(Work() + "/run/service-requests.jsonl");
    int pages = 0;
    for (std::string line; std::getline(in, line);) {
        const json r = json::parse(line, nullptr, false);
        if (!r.is_object() || r.value("path", "").find("/VideoQA2.aspx") == std::string::npos) continue;
        ++pages;
        EXPECT_EQ(r["query"].value("advanceAudioLoudness", json::array()), json::array({"100"}));
    }
    if (pages == 0 && InRunOf({"socket", "chunked", "cancel", "order"}).empty())
        GTEST_SKIP() << "no route of this run checks a video";
    EXPECT_GT(pages, 0);
}

TEST_F(SenderRunTest, NothingOfTheRunIsStillRunning)
{
    const std::string left = Shell("grep -lsF 'PLENK_RUN_WORK=" + Work() + "' /proc/[0-9]*/environ | grep -v self");
    EXPECT_EQ(left, "") << "processes of the run still running";
}

}  // namespace
}  // namespace plenk::test
