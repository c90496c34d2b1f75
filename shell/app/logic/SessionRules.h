#pragma once
#include <string>
#include <vector>

namespace plenk {

// What runs in the pages when a log-off or exit is asked for.
struct RunningJobs {
    bool isAdvertising = false;
    bool orderUploadRunning = false;    // order window exists and uploads
    bool releaseUploadRunning = false;  // release window exists and uploads
    bool audioCdRunning = false;        // either job of the first burn window
    bool downloadRunning = false;       // a check, transfer or processing step
};

// CanEndSession's messages, in the order they are shown; none means the
// session may end.
std::vector<std::string> EndSessionRefusals(const RunningJobs& jobs);

// `polling_frequency` (leading digits, in minutes) in seconds; 0 without digits.
int PollingIntervalSeconds(const std::string& pollingFrequency);

// The waits between automatic log-ins that failed one after another: the
// first waits 5 seconds, each further one twice the last, none longer than
// the polling period (5 minutes when there is none), so a proxy or a user
// directory never sees the password tried every second. A log-in that
// succeeds starts the count afresh.
class LogInBackoff final {
public:
    static constexpr int kFirstWaitSeconds = 5;
    static constexpr int kWaitWithoutPollingSeconds = 300;

    // The wait before the next attempt, after one more failed log-in.
    int NextWaitSeconds(int pollingIntervalSeconds);
    void Reset() { m_failures = 0; }

private:
    int m_failures = 0;
};

// The idle and polling counters the main window's timers drive.
class SessionClock final {
public:
    static constexpr int kPollingStepSeconds = 5;
    static constexpr int kIdleMinutesLimit = 179;

    // Every log-in starts both counts afresh, so the inactivity log-off
    // works in every session of the run, not only in the first.
    void StartSession(int pollingIntervalSeconds);

    // A 5-second polling tick: true when the scheduled check is due now
    // (which also clears the idle count). Never with an interval of 0.
    bool PollingTick();
    // A one-minute inactivity tick: true once more than 179 idle minutes passed.
    bool InactivityTick();

    void ResetIdle() { m_idleMinutes = 0; }
    int IdleMinutes() const { return m_idleMinutes; }
    int PollingSeconds() const { return m_pollingSeconds; }
    int PollingInterval() const { return m_pollingInterval; }

private:
    int m_idleMinutes = 0;
    int m_pollingSeconds = 0;
    int m_pollingInterval = 0;
};

}  // namespace plenk
