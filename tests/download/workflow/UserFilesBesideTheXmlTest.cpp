// Files of the user's own beside the delivery XML a delivery writes, under
// names that older versions' temporary files took (a writer that does not
// run, six letters, process 1's, two hours old): a plain delivery writes its
// XML beside them and leaves every one as it was.
#include "download/processing/DownloadProcessing.h"
#include "download/processing/UserCopyMoveRules.h"
#include "tests/download/processing/ProcessingFixture.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/download/workflow/CycleFixture.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* name;
    bool video;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class UserFilesBesideTheXmlTest : public CycleTest, public ::testing::WithParamInterface<Kind> {};

}  // namespace

TEST_P(UserFilesBesideTheXmlTest, APlainDeliveryLeavesThem)
{
    settings.download_xml = 1;
    settings.download_xml_to_asset = 1;
    std::string xml;
    if (GetParam().video) {
        MakeVideo(served / "clip.mp4", 1);
        service.setDeliveries({AnnounceCaptionedVideo()});
        xml = home / "video/Local Band - Clip.xml";
    } else {
        MakeWav(served / "short.wav", 2);
        std::string reply = Announce(
            {"Audio", "Noise Song", "short.wav", std::int64_t(fs::file_size(served / "short.wav")), 104, 204, 1, ""});
        reply.insert(reply.find("</Audio>"), "<CRCCheck>" + Md5sum(served / "short.wav") + "</CRCCheck>");
        service.setDeliveries({reply});
        xml = home / "audio/Local Band - Noise Song.xml";
    }
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // name after the XML's -> last written two hours ago
    const std::map<std::string, bool> users = {
        {".tmp." + std::to_string(gone) + ".abcdef", true},
        {".tmp.backup", true},
        {".tmp.1.abcdef", true},
        {".tmp.keep", true},
        {".tmp.notes1", false},
    };
    for (const auto& [name, old] : users) {
        WriteFile(xml + name, "the user's own " + name);
        if (old) fs::last_write_time(xml + name, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }

    ScriptedWatermarkEngine engine;
    UserCopyMoveRules rules;
    ProcessingOptions options;
    StartWithProcessing(engine, rules, options);

    EXPECT_EQ(ReportedIds("DownloadAsset_Completed"), std::vector<int>{104});
    EXPECT_TRUE(fs::exists(xml)) << "the delivery XML is written";
    for (const auto& [name, old] : users)
        EXPECT_EQ(fs::exists(xml + name) ? ReadFile(xml + name) : "(gone)", "the user's own " + name) << name;
    for (const std::string& path : FilesBelow(fs::path(xml).parent_path()))
        EXPECT_EQ(path.find(".plenk-tmp."), std::string::npos) << path << ": a temporary file of the delivery's stays";
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserFilesBesideTheXmlTest,
                         ::testing::Values(Kind{"Wav", false}, Kind{"Video", true}),
                         [](const auto& info) { return std::string(info.param.name); });
