/*
 * Runs a route's steps from a repeating timer, where each tick skips, starts, finishes or waits
 * for the current step. Begin marks the step as started and posts its action; Finish records the
 * outcome and moves on to the next step. When none is left, End stops the timer, writes the result
 * and emits the status.
 */
#include "tests/e2e/sender/ScenarioRunner.h"

#include "platform/fs/AtomicFile.h"

#include <cstdio>

namespace plenk::e2e {

ScenarioRunner::ScenarioRunner(std::string route, std::vector<Step> steps, std::string resultPath, Recorder recorder)
    : m_route(std::move(route)),
      m_steps(std::move(steps)),
      m_resultPath(std::move(resultPath)),
      m_recorder(std::move(recorder))
{
    connect(&m_timer, &QTimer::timeout, this, &ScenarioRunner::Tick);
}

void ScenarioRunner::Start()
{
    std::printf("route %s\n", m_route.c_str());
    std::fflush(stdout);
    m_timer.start(100);
}

void ScenarioRunner::Tick()
{
    // A step's check may run a loop of its own: no tick inside a tick.
    if (m_ticking) return;
    m_ticking = true;
    // A skipped or finished step goes straight on to the next one in the same tick; a step just
    // started or still waiting leaves the loop until the next tick.
    while (m_current < m_steps.size()) {
        Step& step = m_steps[m_current];
        if (step.skipReason.empty() && step.skipWhen && !m_started) step.skipReason = step.skipWhen();
        if (!step.skipReason.empty()) {
            Finish("skipped", step.skipReason);
            continue;
        }
        if (!m_started) {
            Begin();
            break;
        }
        // Asked before the time limit, so a step whose condition holds at the deadline still
        // passes.
        if (step.done && step.done()) {
            Finish("ok", step.note ? step.note() : std::string());
            continue;
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_stepStart).count();
        if (seconds >= step.timeoutSeconds) {
            Finish("failed", "nothing happened within " + std::to_string(step.timeoutSeconds) + " s" +
                                 (step.note ? ": " + step.note() : std::string()));
            // Finish has moved on by one step only; this jumps past all the others, so that End
            // runs below.
            m_current = m_steps.size();
        }
        break;
    }
    m_ticking = false;
    if (m_current >= m_steps.size()) End();
}

void ScenarioRunner::Begin()
{
    Step& step = m_steps[m_current];
    m_started = true;
    m_stepStart = std::chrono::steady_clock::now();
    // Posted so that a modal window opened by the action cannot hold up this tick, which would
    // leave m_ticking set and block the later ones.
    if (step.start) QTimer::singleShot(0, this, [start = step.start] { start(); });
}

void ScenarioRunner::Finish(const std::string& outcome, const std::string& reason)
{
    const Step& step = m_steps[m_current];
    // A step skipped before its start has no start time of its own and counts as 0.0 seconds.
    const double seconds =
        m_started ? std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stepStart).count() : 0.0;
    if (outcome == "failed") m_failed = true;
    if (outcome == "ok")
        std::printf("  %-28s ok (%.1f s)%s%s\n", step.name.c_str(), seconds, reason.empty() ? "" : ": ",
                    reason.c_str());
    else
        std::printf("  %-28s %s: %s\n", step.name.c_str(), outcome == "skipped" ? "SKIPPED" : "FAILED", reason.c_str());
    std::fflush(stdout);
    m_record.push_back({{"step", step.name}, {"outcome", outcome}, {"note", reason}, {"seconds", seconds}});
    ++m_current;
    m_started = false;
}

void ScenarioRunner::End()
{
    m_timer.stop();
    nlohmann::json result = nlohmann::json::object();
    if (m_recorder) m_recorder(result);
    // Set after the recorder has run, so these three keys hold the runner's values even if the
    // recorder used the same names.
    result["route"] = m_route;
    result["steps"] = m_record;
    result["failed"] = m_failed;
    if (!m_resultPath.empty() && !platform::WriteFileAtomically(m_resultPath, result.dump(2) + "\n"))
        std::fprintf(stderr, "sender driver: cannot write %s\n", m_resultPath.c_str());
    emit finished(m_failed ? 1 : 0);
}

}  // namespace plenk::e2e
