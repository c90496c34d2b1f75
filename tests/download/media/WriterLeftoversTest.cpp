// A writer killed half-way (here by the file-size limit) leaves no partial file
// under the final name, and only a private temporary file that the start-up
// sweep recognises and removes.
#include "download/media/Id3Frames.h"
#include "download/media/PlenkCartChunk.h"
#include "download/media/XCeedProcessFile.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/TempSweeps.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace plenk;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

constexpr long kLimit = 1 << 20;

std::string Le(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A PCM WAV with 3 MiB of samples.
std::string BigWav()
{
    std::string fmt = "fmt " + Le(16, 4) + Le(1, 2) + Le(2, 2) + Le(44100, 4) + Le(176400, 4) + Le(4, 2) + Le(16, 2);
    std::string data = "data" + Le(3 * kLimit, 4) + std::string(3 * kLimit, '\x11');
    return "RIFF" + Le(static_cast<std::uint32_t>(4 + fmt.size() + data.size()), 4) + "WAVE" + fmt + data;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

struct Writer {
    const char* name;
    std::string input;  // file name in the work folder and its bytes:
    std::string bytes;
    std::function<void(const TempDir&)> run;  // writes `target` from it
    std::string target;                       // name that must never hold a partial file
};

// In the death-test child: the write that crosses the limit kills the writer.
void RunUnderTheSizeLimit(const Writer& w, const TempDir& dir)
{
    rlimit noCore{0, 0};
    rlimit fileSize{kLimit, kLimit};
    setrlimit(RLIMIT_CORE, &noCore);
    setrlimit(RLIMIT_FSIZE, &fileSize);
    w.run(dir);
    std::exit(0);
}

}  // namespace

TEST(WriterLeftovers, KilledWritersLeaveOnlyPrivateTemporaryFilesThatTheSweepRemoves)
{
    const std::string random(3 * kLimit + 16, '\x5a');
    const Writer writers[] = {
        {"decryption", "song.wav.plenk", random,
         [](const TempDir& d) { XCeedProcessFile(d / "song.wav.plenk", d / "song.wav", "phrase"); }, "song.wav"},
        {"cart chunk", "source.wav", BigWav(),
         [](const TempDir& d) {
             WriteWavCartChunk("Artist", "Title", "", "", d / "delivery.wav", d / "source.wav", d / "target.wav");
         },
         "target.wav"},
        {"ID3 tag", "song.mp3", random,
         [](const TempDir& d) {
             std::string error;
             WriteDeliveryId3Tag(d / "song.mp3", {}, "", error);
         },
         "song.mp3"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        WriteFile(dir / w.input, w.bytes);
        EXPECT_EXIT(RunUnderTheSizeLimit(w, dir), ::testing::KilledBySignal(SIGXFSZ), "");

        std::set<std::string> leftovers;
        for (const std::string& name : Names(dir.path())) {
            if (name == w.input) continue;
            EXPECT_TRUE(platform::IsTempLeftoverName(name)) << name << ": a partial file under another name";
            struct stat st {};
            ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
            leftovers.insert(name);
        }
        EXPECT_EQ(leftovers.size(), 1u);
        if (w.target != w.input) {
            EXPECT_FALSE(std::filesystem::exists(dir / w.target));
        }
        EXPECT_EQ(std::filesystem::file_size(dir / w.input), w.bytes.size()) << "the input is untouched";

        EXPECT_EQ(platform::RemoveTempLeftovers(dir.path(), {}), 1);
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{w.input});
    }
}
