// checkVideoTransitions: counts abrupt changes of brightness between
// neighbouring pictures (cuts and flashes).
#include "qaprobe/CheckCourse.h"
#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/QATester.h"
#include "qaprobe/TransitionCounter.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Slides a window of three grey pictures over the video and turns the middle one, set against its
// two neighbours, into a brightness level for the counter. The plot is only for display and has no
// influence on the count.
class TransitionMeasurement final : public qaprobe::VideoMeasurement {
public:
    TransitionMeasurement(bool windows, double change) : m_windows(windows), m_counter(change) {}

    bool wantsBgr() const override { return true; }
    void begin(KFVideoStream&, double measurements) override
    {
        if (m_windows && measurements >= 1) m_plot = cv::Mat::zeros(255, static_cast<int>(measurements), CV_8UC3);
    }

    bool measureBgr(const KFVideoFrameRGB& frame, int index) override
    {
        // The order of the moves matters: each picture must be handed on before its place is
        // overwritten.
        m_oldest = std::move(m_middle);
        m_middle = std::move(m_newest);
        m_newest = qaprobe::GreyOf(qaprobe::BgrView(frame));
        // True from the third picture on, so a video of fewer than three pictures gives no levels
        // and no transitions.
        if (!m_oldest.empty()) {
            const float ratio = qaprobe::MiddleFrameRatio(m_middle, m_oldest, m_newest);
            // Limited before the cast so that the level always fits the 255 plot rows; a ratio of
            // 0.5 becomes 127, and 1 or more becomes 254.
            const int level = static_cast<int>(std::clamp(ratio * 255.0f, 0.0f, 254.0f));
            const int last = m_counter.add(level);
            if (m_windows && index < m_plot.cols) {
                // Row 0 is at the top, so the level is subtracted to draw brighter values higher.
                m_plot.at<cv::Vec3b>(254 - level, index)[1] = 255;
                // A red bar rises from the bottom by the size of the step: from level 100 to 130
                // it fills rows 254 down to 225.
                for (int row = 254; row > 254 - std::abs(level - last) && row >= 0; --row)
                    m_plot.at<cv::Vec3b>(row, index)[2] = 255;
            }
        }
        if (m_windows && !m_plot.empty()) qaprobe::ShowDiagnosticWindow("Video Change", m_plot);
        return true;
    }

    int transitions() const { return m_counter.transitions(); }

private:
    bool m_windows;
    qaprobe::TransitionCounter m_counter;
    cv::Mat m_plot;
    cv::Mat m_oldest, m_middle, m_newest;
};

}  // namespace

int QATester::checkVideoTransitions()
{
    return guarded(qaprobe::CheckId::Transition, -1, [&](qaprobe::CheckCourse& course) -> int {
        const int measurements = course.frameChecks("TransitionFrameChecks");
        // A negative share would let even a step of 0 start a transition.
        const double change = std::max(course.realSetting("TransitionPercentChange", "0.1"), 0.0);
        TransitionMeasurement transitions(course.windowsOn(), change);
        // -1 marks a failed run, since 0 is a valid count.
        if (course.runVideo(measurements, transitions) == qaprobe::CourseEnd::Failed) return -1;
        course.complete();
        return transitions.transitions();
    });
}
