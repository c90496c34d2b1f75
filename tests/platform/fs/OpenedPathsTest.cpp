// Each file the programs and libraries open by name, with something that is
// not a regular file of their own standing at that name.
#include "core/transfer/CancelToken.h"
#include "core/transfer/LocalTarget.h"
#include "core/transfer/TransferSession.h"
#include "core/util/Utility.h"
#include "diagnostic/logic/ResultLog.h"
#include "download/transfer/SocketDownload.h"
#include "platform/codecs/AudioLength.h"
#include "platform/fs/FileIo.h"
#include "qaprobe/Logger.h"
#include "qaprobe/Settings.h"
#include "tests/support/TempDir.h"
#include "updater/logic/ConfigMerge.h"
#include "updater/logic/UpdateLog.h"
#include "watermark/QelDll/library/WavFileAccess.h"
#include "watermark/QelMP3Checker/QelMP3Checker.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace plenk::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKept = "Key=kept\n";  // the outside file's bytes, a settings line too

enum class Kind { Fifo, DeviceLink, Socket, Folder, DanglingLink, LinkOut };

struct Stranger {
    const char* name;
    Kind kind;
};

const Stranger kStrangers[] = {
    {"Fifo", Kind::Fifo},         {"LinkToDevZero", Kind::DeviceLink},     {"Socket", Kind::Socket},
    {"Folder", Kind::Folder},     {"DanglingLinkOut", Kind::DanglingLink}, {"LinkToFileOutside", Kind::LinkOut},
};

// A tree the call works in, beside a folder outside it that holds a user's file.
struct Ground {
    TempDir root;
    std::string tree = root / "tree";
    std::string outside = root / "outside";
    std::string kept = outside + "/keep.txt";
    std::string linkTarget = outside + "/made-through-a-link";  // what a dangling link points at

    Ground()
    {
        fs::create_directories(tree);
        fs::create_directories(outside);
        WriteFile(kept, kKept);
        WriteFile(tree + "/partner", kKept);  // the other file of a comparison
    }
};

void Put(Kind kind, const std::string& path, const Ground& ground)
{
    switch (kind) {
        case Kind::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::DeviceLink:
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        case Kind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            close(sock);  // the socket file stays
            break;
        }
        case Kind::Folder:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
        case Kind::DanglingLink:
            ASSERT_EQ(symlink(ground.linkTarget.c_str(), path.c_str()), 0);
            break;
        case Kind::LinkOut:
            ASSERT_EQ(symlink(ground.kept.c_str(), path.c_str()), 0);
            break;
    }
}

// Whether a regular file of its own (no link) at `path` holds `text`: a
// writer that cannot report did its job.
bool Holds(const std::string& path, const std::string& text)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadFile(path).find(text) != std::string::npos;
}

// The call at `path`: true when it did its job.
using Call = std::function<bool(const std::string& path, const Ground& ground)>;

struct Opener {
    const char* name;
    bool writes;  // makes or changes the file, so a link to a file outside is refused too
    Call call;
    bool takesAbsence = false;  // a missing file is a case of its job, and so is a dangling link
};

void PrintTo(const Opener& opener, std::ostream* out) { *out << opener.name; }
void PrintTo(const Stranger& stranger, std::ostream* out) { *out << stranger.name; }

const Opener kOpeners[] = {
    {"SyncFile", false, [](const std::string& path, const Ground&) { return platform::SyncFile(path); }},
    {"SameBytesFirst", false,
     [](const std::string& path, const Ground& g) { return platform::SameBytes(path, g.tree + "/partner"); }},
    {"SameBytesSecond", false,
     [](const std::string& path, const Ground& g) { return platform::SameBytes(g.tree + "/partner", path); }},
    {"GetFileLength", false,
     [](const std::string& path, const Ground&) {
         try {
             GetFileLength(path);
             return true;
         } catch (const std::system_error&) {
             return false;
         }
     }},
    {"Mp3Length", false,
     [](const std::string& path, const Ground&) { return codecs::Mp3MillisecondsByFrames(path) >= 0; }},
    {"WavLength", false,
     [](const std::string& path, const Ground&) { return codecs::WavMillisecondsByData(path) >= 0; }},
    {"WatermarkWavRead", false,
     [](const std::string& path, const Ground&) {
         qel::WavFileAccess wav;
         return wav.Open(path.c_str(), qel::WavFileAccess::kRead) == 0;
     }},
    {"WatermarkWavWrite", true,
     [](const std::string& path, const Ground&) {
         qel::WavFileAccess wav;
         return wav.Open(path.c_str(), qel::WavFileAccess::kWrite) == 0 && wav.Close() == 0;
     }},
    {"Mp3Checker", false,
     [](const std::string& path, const Ground&) {
         MP3CheckerHandle handle = 0;
         std::int32_t valid = 0;
         const bool checked = Initialize(&handle) == 0 && IsValidMP3File(&handle, path.c_str(), &valid) == 0;
         Uninitialize(&handle);
         return checked;
     }},
    {"QaSettings", false,
     [](const std::string& path, const Ground& g) {
         Logger logger((g.tree + "/qa.log").c_str());
         return Settings(path.c_str(), &logger).GetValueOf("Key", "none") != "none";
     }},
    {"QaLoggerLine", true,
     [](const std::string& path, const Ground&) {
         Logger(path.c_str()).Log("a line");
         return Holds(path, "a line");
     }},
    {"QaLoggerEmptied", true,
     [](const std::string& path, const Ground&) {
         Logger(path.c_str()).EmptyLog();
         return Holds(path, "");
     }},
    {"UpdateLog", true,
     [](const std::string& path, const Ground&) {
         UpdateLog(path).WriteLog("a line");
         return Holds(path, "a line");
     }},
    {"ConfigMergeDelivered", false,
     [](const std::string& path, const Ground& g) {
         WriteFile(g.tree + "/installed.xml", "<config><a>1</a></config>");
         return MergeConfigFile(path, g.tree + "/installed.xml", g.tree + "/merged.xml", [](const std::string&) {});
     }},
    {"ConfigMergeInstalled", false,
     [](const std::string& path, const Ground& g) {
         WriteFile(g.tree + "/delivered.xml", "<config><a>1</a></config>");
         return MergeConfigFile(g.tree + "/delivered.xml", path, g.tree + "/merged.xml", [](const std::string&) {});
     },
     true},
    {"ConfigMergeMerged", true,
     [](const std::string& path, const Ground& g) {
         WriteFile(g.tree + "/delivered.xml", "<config><a>1</a></config>");
         return MergeConfigFile(g.tree + "/delivered.xml", g.tree + "/missing.xml", path, [](const std::string&) {});
     }},
    {"DiagnosticResultLog", true,
     [](const std::string& path, const Ground&) {
         diag::ResultLog(path).Write(diag::RESULT_ERROR, "a line");
         return Holds(path, "a line");
     }},
    {"LocalTarget", true, [](const std::string& path, const Ground&) { return LocalTarget(path, 10).ready(); }},
    {"SocketDownloadTarget", true,
     [](const std::string& path, const Ground&) {
         CancelToken cancel;
         TransferFile file;
         file.localPath = path;
         file.fileSize = 10;
         file.serverHost = "127.0.0.1";
         file.serverPort = "1";  // nothing listens: only the target is looked at
         const TransferTimings quick{std::chrono::milliseconds(1), std::chrono::seconds(1), std::chrono::seconds(1)};
         return SocketDownload(TransferSession{}, cancel, nullptr, quick).Transfer(file) != TransferResult::FileError;
     }},
};

// The names below the tree, each folder's entries with a regular file's bytes.
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found[entry.path().filename().string()] =
            entry.is_regular_file() && !entry.is_symlink() ? ReadFile(entry.path().string()) : "(not a file)";
    return found;
}

class OpenedPaths : public ::testing::TestWithParam<std::tuple<Opener, Stranger>> {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }  // a released writer may write to a FIFO
};

TEST_P(OpenedPaths, NeitherWaitNorReachOutsideTheTree)
{
    const auto& [opener, stranger] = GetParam();
    auto ground = std::make_shared<Ground>();
    const std::string path = ground->tree + "/target";
    Put(stranger.kind, path, *ground);
    if (HasFatalFailure()) return;

    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    std::thread([ground, path, call = opener.call, done] { done->set_value(call(path, *ground)); }).detach();
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << opener.name << " still waits on " << stranger.name;
        // Lets a waiting open go on (both ends of a FIFO), so the thread ends with the test.
        const int both = open(path.c_str(), O_RDWR | O_NONBLOCK);
        result.wait_for(std::chrono::seconds(30));
        if (both >= 0) close(both);
        return;
    }
    const bool didItsJob = result.get();

    EXPECT_EQ(Contents(ground->outside), (std::map<std::string, std::string>{{"keep.txt", kKept}}))
        << opener.name << " at " << stranger.name << " made, changed or removed something outside the tree";
    // Reading through a link to a regular file is a read of that file, and a
    // dangling link is no file; any other stranger at the name leaves the
    // call without its file.
    const bool readsThrough = !opener.writes && stranger.kind == Kind::LinkOut;
    const bool absent = opener.takesAbsence && stranger.kind == Kind::DanglingLink;
    if (!readsThrough && !absent) {
        EXPECT_FALSE(didItsJob) << opener.name << " reported success with " << stranger.name << " at its file";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOpenerAndStranger, OpenedPaths,
                         ::testing::Combine(::testing::ValuesIn(kOpeners), ::testing::ValuesIn(kStrangers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The writers make their file where its name is free: the refusals above are
// no blanket refusal.
TEST(OpenedPaths, WritersMakeTheirFileAtAFreeName)
{
    for (const Opener& opener : kOpeners) {
        if (!opener.writes) continue;
        Ground ground;
        EXPECT_TRUE(opener.call(ground.tree + "/target", ground)) << opener.name;
    }
}

}  // namespace
}  // namespace plenk::test
