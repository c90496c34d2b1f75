// The receiver's main job end to end: tests/e2e/receiver_run.sh (the road of
// scripts/run.sh) runs PLENKAPP against the local service, nginx and sshd once
// for the whole suite, with two faults added (a delivery whose MD5 does not
// match, a video missing on the SFTP host whose socket fall-back is dropped
// twice); each test checks one result with outside tools.
#include "platform/process/Spawn.h"
#include "tests/support/ProcScan.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace plenk::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folders are built from one another, so they must stay in this order. kWork is also the text
// by which ProcessesOf recognises what belongs to the run.
const std::string kBuild = PLENK_BINARY_DIR;
const std::string kWork = kBuild + "/tests/e2e-run";
const std::string kHome = kWork + "/home";

// Makes one shell word of any text: a single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The redirection is appended to the text, so in a pipeline it covers the last command only: in
// Samples the messages of sox stay out of what is returned.
std::string Shell(const std::string& command, int* status = nullptr) { return RunCommand(command + " 2>&1", status); }

// A file of the process `pid`, its NULs as spaces; empty once it has ended.
std::string ProcText(pid_t pid, const char* name)
{
    std::string text = platform::ProcessFile(pid, name).value_or("");
    // Arguments and variables end in a NUL; as spaces they let ProcessesOf match a whole variable,
    // its end included.
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Processes still running that name a work folder in their command line or
// environment (every server and the program of a run do).
std::vector<std::string> ProcessesOf(const std::string& work)
{
    std::vector<std::string> found;
    for (const pid_t pid : RunningProcesses()) {
        // This test program is no leftover of the run, whatever its own command line or
        // environment holds.
        if (pid == getpid()) continue;
        const std::string command = ProcText(pid, "cmdline");
        // The slash keeps a folder whose name merely begins the same from matching, as the space
        // after the variable's value does below. The environment is read only when the command
        // line did not match, so a process is listed once.
        if (command.find(work + "/") != std::string::npos)
            found.push_back(std::to_string(pid) + ": " + command);
        else if (ProcText(pid, "environ").find("PLENK_RUN_WORK=" + work + " ") != std::string::npos)
            found.push_back(std::to_string(pid) + ": " + command);
    }
    return found;
}

// Filled once by SetUpTestSuite and only read by the tests. The status stays -1 until the script
// has given one.
struct RunResult {
    int status = -1;
    std::string output;
    json manifest;
    std::map<std::string, std::vector<std::string>> summary;  // title -> kind, route, landed, outcome
    std::map<std::string, std::string> secrets;
    std::vector<json> requests;
};

// Built at the first call, so the static set-up and every test share one object.
RunResult& Result()
{
    static RunResult result;
    return result;
}

class ReceiverRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RunResult& r = Result();
        // Under a display of its own, so the windows can be pictured; the
        // servers get free ports and a fresh work folder.
        r.output = Shell("env -u DISPLAY bash " + Quote(std::string(PLENK_SOURCE_DIR) + "/tests/e2e/receiver_run.sh") +
                             " --build " + Quote(kBuild) + " --work " + Quote(kWork) +
                             " --faults --seconds 300 --hold 2" + " --screenshots " + Quote(kBuild + "/screenshots"),
                         &r.status);
        std::ifstream manifest(kWork + "/run/manifest.json");
        // Without exceptions, text that is no JSON gives a discarded value, and a missing file
        // leaves the manifest null; the tests then fail on its contents instead of the set-up
        // throwing.
        if (manifest) r.manifest = json::parse(manifest, nullptr, false);
        std::ifstream summary(kWork + "/summary.tsv");
        for (std::string line; std::getline(summary, line);) {
            std::vector<std::string> cells;
            std::stringstream fields(line);
            for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
            // The title becomes the key and the other four cells the row. A line with another
            // number of cells is left out, as is one whose last cell is empty, since getline
            // yields no cell after a final tab.
            if (cells.size() == 5) r.summary[cells[0]] = {cells.begin() + 1, cells.end()};
        }
        std::ifstream secrets(kWork + "/run/secrets");
        // Split at the first equals sign only, so a value may hold more of them: k=a=b gives k and
        // a=b.
        for (std::string line; std::getline(secrets, line);)
            if (auto eq = line.find('='); eq != std::string::npos) r.secrets[line.substr(0, eq)] = line.substr(eq + 1);
        std::ifstream requests(kWork + "/run/service-requests.jsonl");
        // A line that cannot be parsed stays in the list as a discarded value, which is why the
        // tests ask is_object() before they look inside.
        for (std::string line; std::getline(requests, line);) r.requests.push_back(json::parse(line, nullptr, false));
    }

    // A fatal failure here keeps the test's body from running, so the tests may count on the
    // script having ended with 0.
    void SetUp() override { ASSERT_EQ(Result().status, 0) << Result().output; }

    static json Delivery(const std::string& key)
    {
        for (const json& d : Result().manifest)
            if (d["key"] == key) return d;
        // Marks the test as failed but goes on, and the empty object lets Title fall back to "?".
        ADD_FAILURE() << "no delivery " << key;
        return json::object();
    }
    static std::string Title(const std::string& key) { return Delivery(key).value("title", std::string("?")); }
    static std::string Outcome(const std::string& key)
    {
        auto row = Result().summary.find(Title(key));
        // The row starts after the title: 0 is the kind, 1 the route, 2 where it landed, 3 the
        // outcome. A title without a row gives an empty text, which matches no expected outcome.
        return row == Result().summary.end() ? "" : row->second[3];
    }
    static std::string Route(const std::string& key)
    {
        auto row = Result().summary.find(Title(key));
        return row == Result().summary.end() ? "" : row->second[1];
    }
    // The delivered file: the one file below the download folders named by its title.
    static std::string Landed(const std::string& key, const std::string& extension)
    {
        // Both folders are searched in full, so a second copy under the same title and extension
        // fails the test as a missing one does.
        std::vector<std::string> found;
        for (const char* folder : {"/audio", "/video"})
            for (const auto& entry : fs::recursive_directory_iterator(kHome + folder))
                if (entry.is_regular_file() && entry.path().filename().string().find(Title(key)) != std::string::npos &&
                    entry.path().extension() == extension)
                    found.push_back(entry.path());
        EXPECT_EQ(found.size(), 1u) << key << extension;
        return found.empty() ? std::string() : found.front();
    }
    static bool SameBytes(const std::string& a, const std::string& b)
    {
        int status = -1;
        Shell("cmp " + Quote(a) + " " + Quote(b), &status);
        // cmp ends with 0 for equal files only; a missing file counts as different.
        return status == 0;
    }
    // A digest of the decoded samples, whatever chunks the file carries.
    static std::string Samples(const std::string& file) { return Shell("sox " + Quote(file) + " -t raw - | md5sum"); }
    static std::string Detect(const std::string& file, bool mp3 = false)
    {
        int status = -1;
        std::string out = Shell(kBuild + "/bin/qel-wm detect " + (mp3 ? "--mp3 " : "") + Quote(file), &status);
        // The first line is the mark, without its line end so that it compares equal to MarkOf.
        // Any other exit status gives an empty text, which the short WAV's test expects.
        return status == 0 ? out.substr(0, out.find('\n')) : std::string();
    }
    // The mark the local service hands out for a delivery.
    static std::string MarkOf(const std::string& key)
    {
        // For the ID 104 this is the MD5 of "plenk-watermark-104" in upper case; cut drops the
        // file name column md5sum adds, and the last tr the line end.
        return Shell("printf 'plenk-watermark-" + std::to_string(Delivery(key)["media_value_id"].get<int>()) +
                     "' | md5sum | cut -c1-32 | tr a-f A-F | tr -d '\\n'");
    }
    static void ExpectXmlBeside(const std::string& media)
    {
        // The XML has the media file's folder and name: clip.wav needs clip.xml. xmllint fails on
        // a missing file as well as on one that is not well-formed.
        std::string xml = fs::path(media).replace_extension(".xml");
        int status = -1;
        std::string out = Shell("xmllint --noout " + Quote(xml), &status);
        EXPECT_EQ(status, 0) << xml << ": " << out;
    }
};

TEST_F(ReceiverRunTest, EveryDeliveryHasTheOutcomeAndRouteItShould)
{
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"thirty-five", {"socket", "Delivered"}}, {"twenty", {"cdn", "Delivered"}},
        {"forty", {"cdn", "Delivered"}},          {"sealed", {"socket", "Delivered"}},
        {"feature", {"sftp", "Delivered"}},       {"poster", {"cdn", "Delivered"}},
        {"notes", {"socket", "Delivered"}},       {"fallback", {"sftp (failed) then socket", "Delivered"}},
        {"bad-checksum", {"socket", "Failed"}},
    };
    // The loop below looks only at the keys in the table, so the size check is what catches a
    // delivery added to the manifest but not here.
    ASSERT_EQ(Result().manifest.size(), expected.size()) << Result().output;
    for (const auto& [key, want] : expected) {
        EXPECT_EQ(Route(key), want.first) << key;
        EXPECT_EQ(Outcome(key), want.second) << key;
    }
}

TEST_F(ReceiverRunTest, LongWavIsMarkedWithItsCartChunkAndShortWavIsNot)
{
    std::string longWav = Landed("thirty-five", ".wav");
    EXPECT_NE(Shell("sndfile-info " + Quote(longWav)).find("cart :"), std::string::npos);
    EXPECT_EQ(Detect(longWav), MarkOf("thirty-five"));
    ExpectXmlBeside(longWav);

    std::string shortWav = Landed("twenty", ".wav");
    // The short WAV has its cart chunk too; only the mark is absent. That added chunk is why the
    // samples are compared below and not the files' bytes.
    EXPECT_NE(Shell("sndfile-info " + Quote(shortWav)).find("cart :"), std::string::npos);
    EXPECT_EQ(Detect(shortWav), "");
    EXPECT_EQ(Samples(shortWav), Samples(kWork + "/cdn/twenty.wav")) << "an unmarked WAV keeps its samples";
    ExpectXmlBeside(shortWav);
    // The one copy rule: every WAV also lands in the copy folder.
    EXPECT_TRUE(SameBytes(longWav, kWork + "/copies/" + fs::path(longWav).filename().string()));
}

TEST_F(ReceiverRunTest, Mp3HasItsTagsCoverAndMark)
{
    std::string mp3 = Landed("forty", ".mp3");
    std::string tags = Shell("mutagen-inspect " + Quote(mp3));
    // Each text has to appear as it stands in the tool's output, the frame's name together with
    // its value.
    for (const char* frame :
         {"TIT2=Forty Seconds", "TPE1=Local Artist", "TALB=Sample Release", "TSRC=QZLOC2600001", "APIC=cover front"})
        EXPECT_NE(tags.find(frame), std::string::npos) << frame << "\n" << tags;
    EXPECT_EQ(Detect(mp3, true), MarkOf("forty"));
    ExpectXmlBeside(mp3);
}

TEST_F(ReceiverRunTest, EncryptedWavIsDecryptedMarkedAndPlaced)
{
    // The tools read the landed file directly, so it has to be a plain WAV by then, and the mark
    // has to be in the decrypted sound.
    std::string wav = Landed("sealed", ".wav");
    EXPECT_NE(Shell("sndfile-info " + Quote(wav)).find("cart :"), std::string::npos);
    EXPECT_EQ(Detect(wav), MarkOf("sealed"));
    ExpectXmlBeside(wav);
}

TEST_F(ReceiverRunTest, EncryptedVideoLandsDecryptedInItsSdFolderWithItsCaption)
{
    std::string video = Landed("feature", ".mov");
    EXPECT_EQ(fs::path(video).parent_path(), fs::path(kHome + "/video/SD"));
    // Compared with the file under originals, the form the video has to be back in after
    // decryption. The caption takes the video's name with its own extension.
    EXPECT_TRUE(SameBytes(video, kWork + "/originals/feature.mov"));
    EXPECT_TRUE(SameBytes(fs::path(video).replace_extension(".scc"), kWork + "/served/feature.scc"));
    ExpectXmlBeside(video);
}

TEST_F(ReceiverRunTest, ImageAndDocumentArePlaced)
{
    EXPECT_TRUE(SameBytes(Landed("poster", ".jpg"), kWork + "/cdn/poster.jpg"));
    // The document is served as liner-notes.txt but found by its title, so it has to be renamed on
    // the way.
    EXPECT_TRUE(SameBytes(Landed("notes", ".txt"), kWork + "/served/liner-notes.txt"));
}

TEST_F(ReceiverRunTest, ServiceHeardOneCompletionPerDelivery)
{
    std::map<int, int> completed;
    // The query holds a list of texts for each name, so the ID is the first entry turned into a
    // number.
    for (const json& r : Result().requests)
        if (r.is_object() && r.value("operation", json()).is_string() && r["operation"] == "DownloadAsset_Completed")
            ++completed[std::stoi(r["query"]["mediaValueID"][0].get<std::string>())];
    // An ID never reported is created here with 0 and fails. The loop covers the whole manifest,
    // so the delivery with the wrong MD5 needs its one completion too.
    for (const json& d : Result().manifest) EXPECT_EQ(completed[d["media_value_id"].get<int>()], 1) << d["key"];
}

TEST_F(ReceiverRunTest, DeliveryWithWrongMd5FailsAndLeavesNothing)
{
    EXPECT_EQ(Outcome("bad-checksum"), "Failed");
    int failed = 0;
    // Counted over all deliveries, so the video that fell back to the socket must not report a
    // failure either.
    for (const json& r : Result().requests)
        if (r.is_object() && r.value("operation", json()) == "DownloadAsset_Failed") ++failed;
    EXPECT_EQ(failed, 1);
    // The whole home folder is searched, not only the download folders, first for the key and then
    // for the title, as a file left behind could bear either name.
    for (const auto& entry : fs::recursive_directory_iterator(kHome))
        EXPECT_EQ(entry.path().filename().string().find("bad-checksum"), std::string::npos) << entry.path();
    for (const auto& entry : fs::recursive_directory_iterator(kHome))
        EXPECT_EQ(entry.path().filename().string().find(Title("bad-checksum")), std::string::npos) << entry.path();
}

TEST_F(ReceiverRunTest, VideoFallBackSurvivesTwoDroppedConnections)
{
    std::string video = Landed("fallback", ".mov");
    // Equal bytes show that the resumed parts joined with no gap and no overlap.
    EXPECT_TRUE(SameBytes(video, kWork + "/served/fallback.mov"));
    int connections = 0;
    for (const json& r : Result().requests)
        if (r.is_object() && r.value("operation", json()) == "socket-download" &&
            r["fields"].value("filename", std::string()) == "fallback.mov")
            ++connections;
    EXPECT_EQ(connections, 3) << "a first connection and two resumes";
}

TEST_F(ReceiverRunTest, WindowsArePictured)
{
    for (const char* name : {"e2e-main-window.png", "e2e-download-window.png"}) {
        std::string path = kBuild + "/screenshots/" + name;
        // Has to stop the test, as file_size throws for a file that does not exist.
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_GT(fs::file_size(path), 1000u) << path;
    }
}

TEST_F(ReceiverRunTest, NoSecretInAnyLogAndTheTokenOnlyMasked)
{
    const RunResult& r = Result();
    ASSERT_EQ(r.secrets.size(), 3u);
    // Three paths, each quoted already, so the text goes into the command as it is.
    std::string logs = Quote(kHome + "/data/logs") + " " + Quote(kWork + "/run") + " " + Quote(kWork + "/nginx");
    for (const auto& [name, secret] : r.secrets) {
        // An empty or very short text would be found in nearly any file and say nothing about the
        // secret.
        ASSERT_GE(secret.size(), 8u);
        int status = -1;
        // run/secrets is where the run keeps them for this test.
        std::string hits = Shell("grep -rlF --exclude=secrets " + Quote(secret) + " " + logs, &status);
        // grep ends with 0 when it found the text, so 0 is the failing case here and for the token
        // below.
        EXPECT_NE(status, 0) << name << " found in " << hits;
    }
    // Taken from the requests the service recorded; the loop does not stop, so the last request
    // with a "u" counts.
    std::string token;
    for (const json& request : r.requests)
        if (request.is_object() && request.contains("query") && request["query"].contains("u"))
            token = request["query"]["u"][0].get<std::string>().substr(0, 36);
    ASSERT_EQ(token.size(), 36u);
    int status = -1;
    // Narrower than the search above: the service's record under run holds the token itself, so
    // only the program's own logs and output are looked through.
    std::string hits = Shell(
        "grep -rlF " + Quote(token) + " " + Quote(kHome + "/data/logs") + " " + Quote(kWork + "/run/plenkapp.out"),
        &status);
    EXPECT_NE(status, 0) << "token in the clear in " << hits;
}

TEST_F(ReceiverRunTest, NothingOfTheRunIsLeftRunning) { EXPECT_EQ(ProcessesOf(kWork), std::vector<std::string>{}); }

// TERM (like Ctrl-C) in the middle of a run stops the program and every
// server it started.
TEST_F(ReceiverRunTest, StoppedRunLeavesNothingRunning)
{
    // A folder of its own keeps the finished run's results intact and lets ProcessesOf tell the
    // two runs apart.
    const std::string work = kBuild + "/tests/e2e-stopped";
    int status = -1;
    // The script runs in the background with its output in a file, which is polled for the start
    // message up to 600 times, 0.2 seconds apart, so about 120 seconds. Three seconds later TERM
    // is sent, and wait collects the script's own exit status for the echo.
    std::string out =
        Shell("env -u DISPLAY bash " + Quote(std::string(PLENK_SOURCE_DIR) + "/tests/e2e/receiver_run.sh") +
                  " --build " + Quote(kBuild) + " --work " + Quote(work) + " --seconds 120 > " +
                  Quote(kBuild + "/tests/e2e-stopped.out") + " 2>&1 & run=$!; " +
                  "for i in $(seq 600); do grep -qs 'PLENKAPP started' " + Quote(kBuild + "/tests/e2e-stopped.out") +
                  " && break; sleep 0.2; done; sleep 3; kill -TERM $run; wait $run; echo status=$?",
              &status);
    // 143 is 128 plus 15, the number of TERM: the script has to end with the status of a stopped
    // program, not with 0.
    EXPECT_NE(out.find("status=143"), std::string::npos) << out;
    EXPECT_EQ(ProcessesOf(work), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(work + "/run/pgids"));
}

}  // namespace
}  // namespace plenk::test
