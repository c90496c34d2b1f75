// Runs one check of qaprobe on one media file and prints its result.
//
//   qaprobe-check [--config FILE] [--log FILE] [--hold-at PERCENT] CHECK MEDIA
//
// The listener's calls are printed as they come. --hold-at stops the check
// once at that progress, after printing "holding", until a line arrives on
// standard input: time to look at its diagnostic windows. Exit status: 0
// when the check ran (whatever it found), 2 on a usage error.
#include "qaprobe/QATester.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Prints the tester's calls to standard output. The percentage callbacks all lead to Progress, so
// holding works the same for whichever check reports them.
class PrintingListener final : public QAListener {
public:
    explicit PrintingListener(float holdAt) : m_holdAt(holdAt) {}

    void PixelFormatException() override { std::printf("listener: PixelFormatException\n"); }
    void StreamSetupException(std::string text) override
    {
        std::printf("listener: StreamSetupException \"%s\"\n", text.c_str());
    }
    void LevelsCallback(float percent) override { Progress(percent); }
    void MonoCallback(float percent) override { Progress(percent); }
    void PhaseCallback(float percent) override { Progress(percent); }
    void LoudnessCallback(float percent) override { Progress(percent); }
    void ChromaCallback(float percent) override { Progress(percent); }
    void GamutCallback(float percent) override { Progress(percent); }
    void FieldDominanceCallback(float percent) override { Progress(percent); }
    void FrameRateCallback(float percent) override { Progress(percent); }
    void PullDownCallback(float percent) override { Progress(percent); }
    void TearingCallback(float percent) override { Progress(percent); }
    void TransitionCallback(float percent) override { Progress(percent); }

private:
    // Prints the percentage and, the first time it reaches m_holdAt, blocks the calling check
    // until the user answers. With a hold at 50 and reports of 20, 60 and 80, it stops at 60 only.
    void Progress(float percent)
    {
        std::printf("progress: %g\n", percent);
        // Zero or less means no hold, which is also the state after the one hold has been used.
        if (m_holdAt <= 0 || percent < m_holdAt) return;
        // Cleared before waiting, so that later reports run straight through.
        m_holdAt = 0;
        // Sent to standard error, which is not fully buffered, so the word appears at once even
        // when standard output goes to a file or pipe.
        std::fputs("holding\n", stderr);
        // Discards the rest of the line as well as its first character. End of input also ends the
        // wait; without that test a closed standard input would loop forever.
        for (int c = std::fgetc(stdin); c != '\n' && c != EOF; c = std::fgetc(stdin)) {}
    }

    float m_holdAt;
};

// Starts with the stream setup and adds a line for each channel entry; with a count of 0 only the
// setup is printed.
std::string Levels(QATester& tester)
{
    QA_AudioLevels* levels = tester.checkAudioLevels();
    // A null result carries nothing to print or release.
    if (!levels) return "failed";
    std::string text = "streamSetup " + std::to_string(static_cast<int>(levels->streamSetup));
    for (unsigned i = 0; i < levels->count; ++i) {
        const QA_ChannelLevel& item = levels->levels[i];
        char line[160];
        // snprintf cuts a line that would not fit instead of writing past the buffer.
        std::snprintf(line, sizeof line, "\nstream %d channel %d peak %.4f low %.4f reference %.4f pass %d",
                      item.streamIndex, item.channelIndex, item.peakLevel, item.lowLevel, item.referenceLevel,
                      item.pass);
        text += line;
    }
    // The inner array goes first, because its pointer lives in the structure that the next call
    // releases. The text was built before, so it needs neither of them.
    QATester::release(reinterpret_cast<void**>(&levels->levels));
    QATester::release(reinterpret_cast<void**>(&levels));
    return text;
}

std::string Loudness(QATester& tester)
{
    const QA_AudioLoudness loudness = tester.checkITUR1770Loudness();
    char text[80];
    std::snprintf(text, sizeof text, "loudness %.4f pass %d", loudness.loudness, loudness.pass);
    return text;
}

std::string TrueFalse(bool value) { return value ? "true" : "false"; }

// Takes the maximum before the minimum and begins with a blank so that calls can be chained:
// Bounds("R", 255, 0) gives " maxR 255 minR 0".
std::string Bounds(const char* name, int max, int min)
{
    return std::string(" max") + name + " " + std::to_string(max) + " min" + name + " " + std::to_string(min);
}

std::string Chroma(QATester& tester)
{
    const QA_ChromaLevel c = tester.checkChroma();
    return "pass " + std::to_string(c.pass) + Bounds("R", c.maxR, c.minR) + Bounds("G", c.maxG, c.minG) +
           Bounds("B", c.maxB, c.minB) + Bounds("Y", c.maxY, c.minY);
}

std::string Gamut(QATester& tester)
{
    const QA_GamutLevel g = tester.checkGamut();
    return "pass " + std::to_string(g.pass) + Bounds("R", g.maxR, g.minR) + Bounds("G", g.maxG, g.minG) +
           Bounds("B", g.maxB, g.minB);
}

// Both texts arrive as arrays that this function has to free; they are copied into a string first
// and then released with delete[].
std::string FieldDominance(QATester& tester)
{
    const auto [frames, fields] = tester.checkFieldDominance();
    char* frameText = QATester::getFrameTypeText(frames);
    char* fieldText = QATester::getFieldTypeText(fields);
    // The first operand must be a std::string, since two char pointers cannot be added.
    std::string text = std::string(frameText) + " " + fieldText;
    delete[] frameText;
    delete[] fieldText;
    return text;
}

std::string FrameRate(QATester& tester)
{
    const QA_FrameRate rate = tester.checkFrameRate();
    char text[96];
    // Two decimals suffice, as checkFrameRate rounds both rates to hundredths.
    std::snprintf(text, sizeof text, "match %d declared %.2f measured %.2f", rate.match, rate.declaredRate,
                  rate.measuredRate);
    return text;
}

std::string PullDown(QATester& tester)
{
    const QA_PullDown pullDown = tester.checkFramePullDown();
    char text[96];
    std::snprintf(text, sizeof text, "state %d cadence %d ratio %.4f pass %d", pullDown.state, pullDown.cadence,
                  pullDown.ratio, pullDown.pass);
    return text;
}

// Pairs a command-line name with the function that runs the check and returns its result as text.
// std::function lets the table hold named functions and lambdas alike.
struct Check {
    const char* name;
    std::function<std::string(QATester&)> run;
};

// The single list of checks: main searches it and Usage prints it in this order, so a new check
// needs only an entry here. Names must be unique, because main stops at the first match.
const Check kChecks[] = {
    {"valid", [](QATester& t) { return TrueFalse(t.isValidFile()); }},
    {"levels", Levels},
    {"mono", [](QATester& t) { return TrueFalse(t.checkMono()); }},
    {"phase", [](QATester& t) { return TrueFalse(t.checkAudioPhase()); }},
    {"loudness", Loudness},
    {"chroma", Chroma},
    {"gamut", Gamut},
    {"fielddominance", FieldDominance},
    {"framerate", FrameRate},
    {"pulldown", PullDown},
    {"tearing", [](QATester& t) { return TrueFalse(t.checkTearing()); }},
    {"transitions", [](QATester& t) { return std::to_string(t.checkVideoTransitions()); }},
    {"timecode", [](QATester& t) { return TrueFalse(t.checkTimecode()); }},
    {"dropnodrop", [](QATester& t) { return TrueFalse(t.checkDropNoDrop()); }},
};

// Returns the exit status for a usage error, so that main can print the help and leave in one
// statement.
int Usage()
{
    std::fprintf(stderr, "usage: qaprobe-check [--config FILE] [--log FILE] [--hold-at PERCENT] CHECK MEDIA\nchecks:");
    for (const Check& check : kChecks) std::fprintf(stderr, " %s", check.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* config = "";
    const char* log = "";
    float holdAt = 0;
    int i = 1;
    // Options come in pairs of name and value, hence the step of 2 and the test that a value
    // follows. A lone "--log" at the end is not read as an option; it fails the argument count
    // below.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "--config") == 0)
            config = argv[i + 1];
        else if (std::strcmp(argv[i], "--log") == 0)
            log = argv[i + 1];
        else if (std::strcmp(argv[i], "--hold-at") == 0)
            holdAt = std::strtof(argv[i + 1], nullptr);
        else
            return Usage();
    }
    // Exactly the check's name and the media file must remain, at i and i + 1.
    if (argc - i != 2) return Usage();
    for (const Check& check : kChecks) {
        if (std::strcmp(check.name, argv[i]) != 0) continue;
        // Declared before the tester, which is given its address, so that it is destroyed after
        // it.
        PrintingListener listener(holdAt);
        QATester tester(argv[i + 1], &listener, config, log);
        // The check runs while the arguments are being evaluated, so the listener's lines come
        // before the result. The returned string lives until printf is done, which keeps c_str()
        // valid.
        std::printf("result: %s\n", check.run(tester).c_str());
        return 0;
    }
    // Reached when no entry has the given name; neither listener nor tester has been created by
    // then.
    return Usage();
}
