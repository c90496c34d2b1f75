// Runs one check of qaprobe on one media file and prints its result.
//
//   qaprobe-check [--config FILE] [--log FILE] CHECK MEDIA
//
// The listener's calls are printed as they come. Exit status: 0 when the
// check ran (whatever it found), 2 on a usage error.
#include "qaprobe/QATester.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

class PrintingListener final : public QAListener {
public:
    void PixelFormatException() override { std::printf("listener: PixelFormatException\n"); }
    void StreamSetupException(std::string text) override
    {
        std::printf("listener: StreamSetupException \"%s\"\n", text.c_str());
    }
    void LevelsCallback(float percent) override { std::printf("progress: %g\n", percent); }
};

std::string Levels(QATester& tester)
{
    QA_AudioLevels* levels = tester.checkAudioLevels();
    if (!levels) return "failed";
    std::string text = "streamSetup " + std::to_string(static_cast<int>(levels->streamSetup));
    for (unsigned i = 0; i < levels->count; ++i) {
        const QA_ChannelLevel& item = levels->levels[i];
        char line[160];
        std::snprintf(line, sizeof line, "\nstream %d channel %d peak %.4f low %.4f reference %.4f pass %d",
                      item.streamIndex, item.channelIndex, item.peakLevel, item.lowLevel, item.referenceLevel,
                      item.pass);
        text += line;
    }
    QATester::release(reinterpret_cast<void**>(&levels->levels));
    QATester::release(reinterpret_cast<void**>(&levels));
    return text;
}

struct Check {
    const char* name;
    std::function<std::string(QATester&)> run;
};

const Check kChecks[] = {
    {"valid", [](QATester& t) { return std::string(t.isValidFile() ? "true" : "false"); }},
    {"levels", Levels},
    {"dropnodrop", [](QATester& t) { return std::string(t.checkDropNoDrop() ? "true" : "false"); }},
};

int Usage()
{
    std::fprintf(stderr, "usage: qaprobe-check [--config FILE] [--log FILE] CHECK MEDIA\nchecks:");
    for (const Check& check : kChecks) std::fprintf(stderr, " %s", check.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* config = "";
    const char* log = "";
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "--config") == 0)
            config = argv[i + 1];
        else if (std::strcmp(argv[i], "--log") == 0)
            log = argv[i + 1];
        else
            return Usage();
    }
    if (argc - i != 2) return Usage();
    for (const Check& check : kChecks) {
        if (std::strcmp(check.name, argv[i]) != 0) continue;
        PrintingListener listener;
        QATester tester(argv[i + 1], &listener, config, log);
        std::printf("result: %s\n", check.run(tester).c_str());
        return 0;
    }
    return Usage();
}
