/*
 * Checks Settings and Logger on small files in a temporary directory, then compares the shipped
 * qatester.cfg with a table of defaults. Settings reports unreadable input through the Logger it
 * is given, so the tests build the Logger first and read the log back as lines. Lookups return
 * strings, and the caller's default stands in where the file gives no usable value.
 */
#include "qaprobe/Logger.h"
#include "qaprobe/Settings.h"
#include "tests/qaprobe/MediaFixtures.h"

#include <gtest/gtest.h>
#include <regex>

namespace plenk::test {
namespace {

// The stamp "[hh:mm:ss] " is 11 characters long, which is why the tests compare the text from
// substr(11) on.
const std::regex kStamped(R"(^\[\d\d:\d\d:\d\d\] .*)");

struct LookupCase {
    const char* lines;
    const char* key;
    const char* defaultValue;
    const char* expected;
};

class SettingsLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SettingsLookup, AnswersAsTheFileSays)
{
    TempDir dir;
    const LookupCase& c = GetParam();
    const std::string config = WriteConfig(dir, c.lines);
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    // Built after the logger whose address it receives, so it is also destroyed before it.
    Settings settings(config.c_str(), &logger);
    EXPECT_EQ(settings.GetValueOf(c.key, c.defaultValue), c.expected);
}

// Keys match by prefix and entries are tried in file order. "PhaseSampleOffsetThreshold = 300" is
// therefore found although its stored key ends in a blank, and its value keeps the leading one.
// Blanks at the two ends of a line do go: the tab, the trailing blanks and the carriage return
// around GamutMax=240 leave just "240".
INSTANTIATE_TEST_SUITE_P(
    EdgeLines, SettingsLookup,
    ::testing::Values(
        // The requested key is a prefix of the entry's key.
        LookupCase{"QATesterVisualMode=1\n", "QATesterVisual", "0", "1"},
        LookupCase{"ChromaYMinimum=7\n", "ChromaYMin", "0", "7"},
        // The first of two entries wins.
        LookupCase{"MonoFrameChecks=50\nMonoFrameChecks=70\n", "MonoFrameChecks", "100", "50"},
        // An empty value gives the default.
        LookupCase{"TearingThreshold=\n", "TearingThreshold", "0.1", "0.1"},
        // A line of blanks and a comment is a comment.
        LookupCase{"   # x=1\n", "x", "none", "none"}, LookupCase{"   # x=1\n", "# x", "none", "none"},
        // Blanks around the sign stay in key and value; the look-up still finds it.
        LookupCase{"PhaseSampleOffsetThreshold = 300\n", "PhaseSampleOffsetThreshold", "200", " 300"},
        LookupCase{"\tGamutMax=240  \r\n", "GamutMax", "255", "240"},
        // A malformed line is skipped; the lines after it still count.
        LookupCase{"a=b=c\nGamutMin=3\n", "a", "none", "none"}, LookupCase{"a=b=c\nGamutMin=3\n", "GamutMin", "0", "3"},
        LookupCase{"no sign here\nGamutMin=4\n", "GamutMin", "0", "4"}));

TEST(Settings, ReportsMalformedLinesAndAMissingFileInTheLog)
{
    TempDir dir;
    // Only the first line is malformed. The comment and the entry with blanks around its sign must
    // add nothing to the log, which leaves one message here and one for the missing file.
    const std::string config = WriteConfig(dir, "a=b=c\n   # x=1\nkey = value\n");
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    {
        Settings settings(config.c_str(), &logger);
    }
    const std::string missing = dir / "missing.cfg";
    {
        Settings settings(missing.c_str(), &logger);
    }
    const std::vector<std::string> lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(11), "settings: error parsing line 'a=b=c'.");
    EXPECT_EQ(lines[1].substr(11), "settings: Unable to open settings file '" + missing + "'.");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kStamped)) << line;
}

TEST(Settings, WithoutAPathEveryLookUpTakesItsDefault)
{
    // Neither a path nor a logger is required; the lookup then simply returns the default it was
    // passed.
    Settings settings(nullptr, nullptr);
    EXPECT_EQ(settings.GetValueOf("QATesterSlateSeconds", "5"), "5");
}

TEST(Logger, WritesStampedLinesOnlyWithFileOutputAndText)
{
    TempDir dir;
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    // Empty text must not even leave a stamp. Lines also returns an empty vector when the file
    // does not exist yet, so the check holds either way.
    logger.Log("");
    EXPECT_TRUE(Lines(log).empty());
    logger.Log("first");
    // The first argument switches file output: false drops the next message, true lets "second"
    // through.
    logger.SetOutput(false, false);
    logger.Log("not written");
    logger.SetOutput(true, false);
    logger.Log("second");
    const std::vector<std::string> lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^\[\d\d:\d\d:\d\d\] first$)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(^\[\d\d:\d\d:\d\d\] second$)"))) << lines[1];
    logger.EmptyLog();
    EXPECT_TRUE(ReadFile(log).empty());
}

TEST(Logger, EmptyLogWithoutPathTouchesNothing)
{
    Logger logger("");
    // With an empty path there is no file to look at, so the test passes if both calls return
    // normally.
    logger.EmptyLog();
    logger.Log("goes nowhere");
    SUCCEED();
}

}  // namespace
}  // namespace plenk::test

namespace plenk::test {
namespace {

TEST(ShippedSettings, HoldEveryKeyAtItsDefaultAndNoLoudnessThresholds)
{
    TempDir dir;
    const std::string log = dir / "qatester.log";
    Logger logger(log.c_str());
    const std::string shipped = std::string(PLENK_SOURCE_DIR) + "/qaprobe/qatester.cfg";
    Settings settings(shipped.c_str(), &logger);
    EXPECT_TRUE(Lines(log).empty()) << ReadFile(log);  // every line parses
    // A default changed in the shipped file has to be changed in this table as well.
    const std::pair<const char*, const char*> defaults[] = {
        {"QATesterSlateSeconds", "5"},
        {"QATesterVisual", "0"},
        {"QATesterConsoleOutput", "1"},
        {"QATesterFileOutput", "1"},
        {"LevelFrameChecks", "100"},
        {"LevelPeakThreshold", "0"},
        {"LevelLowThreshold", "-100"},
        {"MonoFrameChecks", "100"},
        {"MonoSingleSampleThreshold", "0.01"},
        {"MonoSimilarSampleCountThreshold", "0.01"},
        {"PhaseFrameChecks", "100"},
        {"PhaseSampleOffsetThreshold", "200"},
        {"ChromaFrameChecks", "100"},
        {"ChromaRGBMin", "0"},
        {"ChromaRGBMax", "255"},
        {"ChromaYMin", "0"},
        {"ChromaYMax", "255"},
        {"GamutFrameChecks", "100"},
        {"GamutMin", "0"},
        {"GamutMax", "255"},
        {"FieldFrameChecks", "100"},
        {"FrameRateFrameChecks", "100"},
        {"PullDownFrameChecks", "100"},
        {"TearingFrameChecks", "100"},
        {"TearingThreshold", "0.1"},
        {"TransitionFrameChecks", "100"},
        {"TransitionPercentChange", "0.1"},
    };
    const std::string text = ReadFile(shipped);
    for (const auto& [key, value] : defaults) {
        // The lookup accepts prefixes, so a longer key could answer for a missing one. Searching
        // the text for a line feed, the key and "=" demands the exact key at the start of a line.
        EXPECT_NE(text.find(std::string("\n") + key + "="), std::string::npos) << key;
        // "unset" is not a value in the table, so a missing or empty entry cannot pass for a
        // default.
        EXPECT_EQ(settings.GetValueOf(key, "unset"), value) << key;
    }
    // The key is present with an empty value, which a lookup treats like no value at all.
    EXPECT_NE(text.find("\nLoudnessFrameChecks=\n"), std::string::npos);
    EXPECT_EQ(settings.GetValueOf("LoudnessMaxThreshold", "unset"), "unset");
    EXPECT_EQ(settings.GetValueOf("LoudnessMinThreshold", "unset"), "unset");
}

}  // namespace
}  // namespace plenk::test
