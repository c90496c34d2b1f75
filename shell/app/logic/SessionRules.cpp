/*
 * Calculates the rules of a session: which running jobs refuse a log-off, how long polling and
 * failed log-ins wait, and when idle time is up. Nothing here starts a timer or shows a message;
 * the caller acts on the returned values. LogInBackoff and SessionClock both take an interval in
 * seconds, where 0 means no polling.
 */
#include "shell/app/logic/SessionRules.h"

#include <algorithm>
#include <cctype>

namespace plenk {

std::vector<std::string> EndSessionRefusals(const RunningJobs& jobs)
{
    std::vector<std::string> messages;
    if (jobs.isAdvertising && jobs.orderUploadRunning)
        messages.push_back("You are in the process of creating an order. Please cancel before continuing.");
    else if (!jobs.isAdvertising && jobs.releaseUploadRunning)
        messages.push_back("You are in the process of creating a release. Please cancel before continuing.");
    if (jobs.audioCdRunning)
        messages.push_back("You are in the process of creating an audio CD. Please cancel before continuing.");
    if (jobs.downloadRunning)
        messages.push_back("You are in the process of downloading files. Please cancel before continuing.");
    return messages;
}

int PollingIntervalSeconds(const std::string& pollingFrequency)
{
    long minutes = 0;
    for (char c : pollingFrequency) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        minutes = minutes * 10 + (c - '0');
        // The check follows the append, so the largest result is 10000009 minutes, or 600000540
        // seconds, which still fits an int.
        if (minutes > 1000000) break;  // beyond any sensible interval; keeps the product in range
    }
    return static_cast<int>(minutes * 60);
}

int LogInBackoff::NextWaitSeconds(int pollingIntervalSeconds)
{
    const int longest =
        std::max(kFirstWaitSeconds, pollingIntervalSeconds > 0 ? pollingIntervalSeconds : kWaitWithoutPollingSeconds);
    int wait = kFirstWaitSeconds;
    // With a longest wait of 300 the results run 5, 10, 20, 40, 80, 160, 300; the count then stays
    // at 6, so the loop stays short however many failures follow.
    for (int i = 0; i < m_failures; ++i) wait = std::min(longest, wait * 2);
    if (wait < longest) ++m_failures;
    return wait;
}

void SessionClock::StartSession(int pollingIntervalSeconds)
{
    m_idleMinutes = 0;
    m_pollingSeconds = 0;
    m_pollingInterval = pollingIntervalSeconds;
}

bool SessionClock::PollingTick()
{
    if (m_pollingInterval == 0) return false;
    m_pollingSeconds += kPollingStepSeconds;
    if (m_pollingSeconds < m_pollingInterval) return false;
    m_idleMinutes = 0;
    m_pollingSeconds = 0;
    return true;
}

bool SessionClock::InactivityTick()
{
    ++m_idleMinutes;
    // The 180th tick without a reset is the first to return true, and later ticks repeat it until
    // the count is cleared.
    return m_idleMinutes > kIdleMinutesLimit;
}

}  // namespace plenk
