/*
 * Runs the enabled quality tests of one record and turns the tester's answers into plain numbers.
 * The table kTests ties a record flag to a status text, a result field and the call that fills it,
 * so one loop in RunVideoQATests serves all the tests. Each test runs inside a ProgressFrame,
 * which brackets it with the view's calls and resets QAProgressPercent, the counter handed to the
 * tester when it is made. If the stop flag is set once the loop ends, the collected results are
 * dropped.
 */
#include "upload/files/qa/VideoQATests.h"

#include "core/log/Log.h"
#include "upload/files/qa/QAProgress.h"

#include <cmath>
#include <exception>
#include <functional>

namespace plenk {

namespace {

// The levels result goes back to the library whole, item array first, also
// when a later step throws.
class LevelsBlocks final {
public:
    LevelsBlocks(QualityTester& tester, QA_AudioLevels* levels) : m_tester(tester), m_levels(levels) {}
    ~LevelsBlocks()
    {
        if (!m_levels) return;
        // The item array's pointer lives inside the outer block, so it has to be released while
        // that block still exists.
        m_tester.release(reinterpret_cast<void**>(&m_levels->levels));
        m_tester.release(reinterpret_cast<void**>(&m_levels));
    }
    LevelsBlocks(const LevelsBlocks&) = delete;
    LevelsBlocks& operator=(const LevelsBlocks&) = delete;
    const QA_AudioLevels* get() const { return m_levels; }

private:
    QualityTester& m_tester;
    QA_AudioLevels* m_levels;
};

// StopProgress after every test, whichever way it ends.
class ProgressFrame final {
public:
    ProgressFrame(VideoQAProgressView& view, const char* status) : m_view(view)
    {
        // Zero before the view starts, so its first reading cannot show the previous test's last
        // percentage.
        QAProgressPercent = 0;
        m_view.StartProgress();
        m_view.SetStatusText(status);
    }
    ~ProgressFrame()
    {
        m_view.StopProgress();
        QAProgressPercent = 0;
    }
    ProgressFrame(const ProgressFrame&) = delete;
    ProgressFrame& operator=(const ProgressFrame&) = delete;

private:
    VideoQAProgressView& m_view;
};

// One row of the test table; the member pointers name fields, which the loop applies to the
// current record and results.
struct QATest {
    std::int32_t VideoQARecord::*runFlag;
    const char* status;
    std::int32_t VideoQAResults::*result;
    std::function<std::int32_t(QualityTester&, const LoudnessThresholds&)> run;
};

const QATest kTests[] = {
    {&VideoQARecord::runMono, "Please Wait, Running Audio Mono Test...", &VideoQAResults::mono,
     [](QualityTester& tester, const LoudnessThresholds&) { return tester.checkMono() ? 1 : 0; }},
    {&VideoQARecord::runPhase, "Please Wait, Running Audio Phase Test...", &VideoQAResults::phase,
     [](QualityTester& tester, const LoudnessThresholds&) { return tester.checkAudioPhase() ? 1 : 0; }},
    {&VideoQARecord::runPeak, "Please Wait, Running Audio Levels Test...", &VideoQAResults::peak,
     [](QualityTester& tester, const LoudnessThresholds&) {
         // The guard lives until the return value is computed, so the levels are read before they
         // are released.
         const LevelsBlocks levels(tester, tester.checkAudioLevels());
         return LevelsResult(levels.get());
     }},
    {&VideoQARecord::runLoudness, "Please Wait, Running Video Loudness Test...", &VideoQAResults::loudness,
     [](QualityTester& tester, const LoudnessThresholds& thresholds) {
         return LoudnessResult(tester.checkITUR1770Loudness(), thresholds);
     }},
    {&VideoQARecord::runChromaLuma, "Please Wait, Running Video Chroma Luma Test...", &VideoQAResults::chromaLuma,
     [](QualityTester& tester, const LoudnessThresholds&) { return tester.checkChroma().pass ? 1 : 0; }},
    {&VideoQARecord::runFieldDominance, "Please Wait, Running Video Field Dominance Test...",
     &VideoQAResults::fieldDominance,
     [](QualityTester& tester, const LoudnessThresholds&) {
         const auto [frame, field] = tester.checkFieldDominance();
         return FieldDominanceResult(frame, field);
     }},
};

}  // namespace

void VideoQAResults::CopyInto(VideoQARecord& record) const
{
    record.monoResult = mono;
    record.phaseResult = phase;
    record.peakResult = peak;
    record.loudnessResult = loudness;
    record.chromaLumaResult = chromaLuma;
    record.fieldDominanceResult = fieldDominance;
}

std::string QAConfigPath(const std::string& qaFolder) { return qaFolder + "/qatester.cfg"; }
std::string QALogPath(const std::string& qaFolder) { return qaFolder + "/qatester.log"; }

VideoQAResults RunVideoQATests(const VideoQARecord& record, const QualityTesterFactory& makeTester,
                               VideoQAProgressView& view, const std::atomic<bool>* stop)
{
    VideoQAResults results;
    const std::string configPath = QAConfigPath(record.qaFolder);
    QAProgressPercent = 0;
    try {
        // Made inside the try block, so an exception from the factory is handled like one from a
        // test, and the tester is destroyed before a handler logs.
        std::unique_ptr<QualityTester> tester =
            makeTester(record.filePath, QAProgressPercent, configPath, QALogPath(record.qaFolder));
        if (!tester) {
            WriteLogError("PLENK Manager: Video QA: " + record.filePath + " could not be opened for testing",
                          PLENK_LOCATION("WaitProgressDlg"));
            return results;
        }
        tester->setStopFlag(stop);
        const auto stopped = [stop] { return stop && stop->load(); };
        // The limits are read once, and only when the loudness test is enabled; the other tests
        // ignore them.
        const LoudnessThresholds thresholds =
            record.runLoudness == 1 ? tester->loudnessThresholds() : LoudnessThresholds{};
        for (const QATest& test : kTests) {
            // Only the exact value 1 enables a test; 0 or 2 skips it and keeps its result at 100.
            if (record.*test.runFlag != 1) continue;
            if (stopped()) break;
            // Built after the stop check, so a test that will not run does not touch the view, and
            // destroyed at the end of each pass, also on an exception.
            const ProgressFrame frame(view, test.status);
            results.*test.result = test.run(*tester, thresholds);
        }
        // A stopped test's answer says nothing of the file.
        if (stopped()) {
            WriteLogInfo("PLENK Manager: Video QA: testing " + record.filePath + " stopped",
                         PLENK_LOCATION("WaitProgressDlg"));
            // Results finished earlier go too: with mono at 1 and a stop during phase, all six
            // come back as 100.
            return VideoQAResults{};
        }
    } catch (const std::exception& e) {
        WriteLogError("PLENK Manager: Video QA: testing " + record.filePath + " failed: " + e.what(),
                      PLENK_LOCATION("WaitProgressDlg"));
        return VideoQAResults{};
    } catch (...) {
        WriteLogError("PLENK Manager: Video QA: testing " + record.filePath + " failed",
                      PLENK_LOCATION("WaitProgressDlg"));
        return VideoQAResults{};
    }
    return results;
}

std::int32_t LevelsResult(const QA_AudioLevels* levels)
{
    if (!levels) return kQANotRun;
    // Three channels with passes true, false, true give 0 at the second; a count of 0 skips the
    // loop and gives 1.
    for (unsigned i = 0; i < levels->count && levels->levels; ++i)
        if (!levels->levels[i].pass) return 0;
    return 1;
}

std::int32_t FieldDominanceResult(QA_FrameType frame, QA_FieldType field)
{
    // The field order has no meaning for progressive frames, so it is not looked at.
    if (frame == QA_FrameType::Progressive) return 2;
    if (frame != QA_FrameType::Interlaced) return kQANotRun;
    if (field == QA_FieldType::Lower) return 0;
    if (field == QA_FieldType::Upper) return 1;
    return kQANotRun;
}

std::int32_t LoudnessResult(const QA_AudioLoudness& loudness, const LoudnessThresholds& thresholds)
{
    if (!thresholds.set || !std::isfinite(loudness.loudness)) return kQANotRun;
    // The library answers a file it could not measure with its starting
    // value, exactly 0 and not passed; a measured programme is never exactly 0.
    if (loudness.loudness == 0.0 && !loudness.pass) return kQANotRun;
    // A loudness of -30.0 that did not pass gives 0, while 0.0 with pass set gives 1.
    return loudness.pass ? 1 : 0;
}

}  // namespace plenk
