/*
 * Puts the quality library behind the program's QualityTester interface, with its progress going
 * to a listener, and reads the loudness limits from the same settings file the tester is given.
 */
#include "upload/files/qa/probe/QATesterAdapter.h"

#include "qaprobe/KFWrap.h"
#include "qaprobe/Settings.h"

#include <charconv>

namespace plenk {

namespace {

bool ParseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "-24" is taken, while "-24.5" and an empty text are
    // refused.
    return error == std::errc() && last == end;
}

}  // namespace

LoudnessThresholds ReadLoudnessThresholds(const std::string& configPath)
{
    const Settings settings(configPath.c_str(), nullptr);
    LoudnessThresholds thresholds;
    const bool numbers = ParseInt(settings.GetValueOf("LoudnessMinThreshold", ""), thresholds.minimum) &&
                         ParseInt(settings.GetValueOf("LoudnessMaxThreshold", ""), thresholds.maximum);
    // Equal or swapped limits count as not set: -26 and -22 are usable, -22 and -26 are not.
    thresholds.set = numbers && thresholds.minimum < thresholds.maximum;
    return thresholds;
}

QATesterAdapter::QATesterAdapter(const std::string& mediaPath, std::atomic<int>& percent, const std::string& configPath,
                                 const std::string& logPath)
    : m_listener(percent),
      m_configPath(configPath),
      m_tester(mediaPath.c_str(), &m_listener, configPath.c_str(), logPath.c_str())
{
}

bool QATesterAdapter::Opens(const std::string& mediaPath) { return KFWrap(mediaPath).isLoaded(); }

}  // namespace plenk
