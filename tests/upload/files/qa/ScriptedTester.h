/*
 * Lets the video check's tests run without real media: a factory builds a tester whose answers
 * come from a script object owned by the test. Each check first logs its name, then plays the
 * scripted percents through the listener on a short-lived thread that it joins, and only then
 * answers or throws. The script is held by reference, so it must outlive the tester; it also
 * collects the calls and released pointers for the test to read afterwards.
 */
#pragma once
#include "upload/files/qa/Listener.h"
#include "upload/files/qa/QualityTester.h"
#include "upload/files/qa/probe/QATesterAdapter.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace plenk::test {

// What a scripted tester answers and what was asked of it.
struct TesterScript {
    bool mono = true;
    bool phase = true;
    std::vector<bool> channelPasses{true, true};
    bool noLevels = false;  // checkAudioLevels gives null
    QA_AudioLoudness loudness{-23.0, true};
    bool chromaPass = true;
    std::pair<QA_FrameType, QA_FieldType> dominance{QA_FrameType::Progressive, QA_FieldType::Unknown};
    std::string throwIn;  // name of the check that throws
    // Progress each check reports from a thread of its own, and the pause between reports.
    std::vector<float> progress{12.7f, 55.2f, 99.9f};
    std::chrono::milliseconds pause{0};

    // Guards the records below it. The answer fields above are read without the lock, so set them
    // before the run starts.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<void*> released;
    // Addresses from the last levels check, kept only for comparison with `released`, since
    // release() frees the memory behind them.
    void* levelsItems = nullptr;
    void* levelsRecord = nullptr;
};

// A stand-in for the quality library's tester: reports progress through the
// listener from its own thread, as the library does, and returns the script's answers.
class ScriptedTester final : public QualityTester {
public:
    ScriptedTester(TesterScript& script, std::atomic<int>& percent, std::string configPath)
        : m_script(script), m_listener(percent), m_configPath(std::move(configPath))
    {
    }

    // The comma runs the check first and yields the script's answer second, so a throw in Run()
    // leaves no answer.
    bool checkMono() override { return Run("mono", &QAListener::MonoCallback), m_script.mono; }
    bool checkAudioPhase() override { return Run("phase", &QAListener::PhaseCallback), m_script.phase; }
    QA_AudioLevels* checkAudioLevels() override
    {
        Run("levels", &QAListener::LevelsCallback);
        if (m_script.noLevels) return nullptr;
        auto* levels = static_cast<QA_AudioLevels*>(std::calloc(1, sizeof(QA_AudioLevels)));
        levels->count = static_cast<unsigned>(m_script.channelPasses.size());
        // The extra element keeps the calloc size above zero when there are no channels, so the
        // items pointer is real even with a count of 0.
        levels->levels = static_cast<QA_ChannelLevel*>(std::calloc(levels->count + 1, sizeof(QA_ChannelLevel)));
        for (unsigned i = 0; i < levels->count; ++i) levels->levels[i].pass = m_script.channelPasses[i];
        std::lock_guard lock(m_script.mutex);
        m_script.levelsItems = levels->levels;
        m_script.levelsRecord = levels;
        return levels;
    }
    void release(void** pointer) override
    {
        {
            std::lock_guard lock(m_script.mutex);
            // Noted before the pointer is freed and nulled, so a test can check what came back and
            // in which order.
            m_script.released.push_back(*pointer);
        }
        std::free(*pointer);
        *pointer = nullptr;
    }
    QA_AudioLoudness checkITUR1770Loudness() override
    {
        return Run("loudness", &QAListener::LoudnessCallback), m_script.loudness;
    }
    QA_ChromaLevel checkChroma() override
    {
        Run("chroma", &QAListener::ChromaCallback);
        QA_ChromaLevel chroma;
        chroma.pass = m_script.chromaPass;
        return chroma;
    }
    std::pair<QA_FrameType, QA_FieldType> checkFieldDominance() override
    {
        return Run("fielddominance", &QAListener::FieldDominanceCallback), m_script.dominance;
    }
    LoudnessThresholds loudnessThresholds() override { return ReadLoudnessThresholds(m_configPath); }
    // Like the library: a set flag ends the running check at its next report.
    void setStopFlag(const std::atomic<bool>* stop) override { m_stop = stop; }

private:
    void Run(const char* name, void (QAListener::*callback)(float))
    {
        {
            std::lock_guard lock(m_script.mutex);
            m_script.calls.push_back(name);
        }
        std::thread reporter([this, callback] {
            for (float percent : m_script.progress) {
                // A set flag ends only the reports; Run() still joins the thread and the check
                // returns its scripted answer.
                if (m_stop && *m_stop) return;
                std::this_thread::sleep_for(m_script.pause);
                (static_cast<QAListener&>(m_listener).*callback)(percent);
            }
        });
        reporter.join();
        // Thrown on the caller's thread after the join; an exception leaving the reporter thread
        // would end the program.
        if (m_script.throwIn == name) throw std::runtime_error("scripted failure");
    }

    TesterScript& m_script;
    Listener m_listener;  // the program's own
    std::string m_configPath;
    const std::atomic<bool>* m_stop = nullptr;
};

inline QualityTesterFactory ScriptedTesterFactory(TesterScript& script)
{
    return [&script](const std::string&, std::atomic<int>& percent, const std::string& configPath,
                     const std::string&) -> std::unique_ptr<QualityTester> {
        return std::make_unique<ScriptedTester>(script, percent, configPath);
    };
}

}  // namespace plenk::test
