#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace plenk::e2e {

// One named step of a route. A step with a skip reason (now or when it
// comes up) is printed and not run; otherwise `start` runs once (posted: it may open a modal window) and
// `done` is asked every 100 ms until it holds or the time is up.
struct Step {
    explicit Step(std::string stepName = {}, std::string skip = {})
        : name(std::move(stepName)), skipReason(std::move(skip))
    {
    }
    std::string name;
    std::string skipReason;
    // Asked when the step comes up: a reason to skip it after all.
    std::function<std::string()> skipWhen;
    std::function<void()> start;
    std::function<bool()> done;
    int timeoutSeconds = 60;
    // What the step found, printed after "ok" and kept in the result.
    std::function<std::string()> note;
};

// Runs the steps of one route in order on the program's own event loop. The
// ticks come from a timer, so they go on while a modal window of the program
// runs its own loop. The first failed step ends the route. At the end the
// result (every step with its outcome, and what `recorder` adds) goes to
// `resultPath` as JSON and `finished(status)` is emitted (0: no step failed).
class ScenarioRunner final : public QObject {
    Q_OBJECT
public:
    using Recorder = std::function<void(nlohmann::json&)>;
    ScenarioRunner(std::string route, std::vector<Step> steps, std::string resultPath, Recorder recorder);
    void Start();

signals:
    void finished(int status);

private:
    void Tick();
    void Begin();
    void Finish(const std::string& outcome, const std::string& reason);
    void End();

    std::string m_route;
    std::vector<Step> m_steps;
    std::string m_resultPath;
    std::size_t m_current = 0;
    bool m_started = false;
    bool m_ticking = false;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_stepStart;
    QTimer m_timer;
    nlohmann::json m_record = nlohmann::json::array();
    Recorder m_recorder;
};

}  // namespace plenk::e2e
