// checkTearing: how much the pattern of horizontal edges changes from one
// picture to the next, which is high in torn or badly deinterlaced pictures.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/QATester.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

namespace {

// Holds the row differences of the previous picture and sums, over the compared pairs, the
// percentage of pixels where the edge pattern changed. The sum is turned into a verdict by below()
// after the run.
class TearingMeasurement final : public qaprobe::VideoMeasurement {
public:
    explicit TearingMeasurement(bool windows) : m_windows(windows) {}

    bool wantsBgr() const override { return true; }
    void begin(KFVideoStream&, double measurements) override
    {
        // Kept because below() divides by the number of frames asked for.
        m_measurements = measurements;
        // The plot only serves the window: one column per frame asked for.
        if (m_windows && measurements >= 1) m_plot = cv::Mat::zeros(100, static_cast<int>(measurements), CV_8UC3);
    }

    bool measureBgr(const KFVideoFrameRGB& frame, int index) override
    {
        const cv::Mat picture = qaprobe::BgrView(frame);
        cv::Mat rows = qaprobe::RowDifference(qaprobe::GreyOf(picture));
        // The first picture has nothing to compare with, and absdiff needs both sides to have the
        // same size, so a picture after a size change is skipped as well.
        if (!m_previous.empty() && m_previous.size() == rows.size()) {
            cv::Mat change;
            cv::absdiff(rows, m_previous, change);
            const cv::Mat marks = qaprobe::EdgeMark(qaprobe::EdgeMark(change));
            const int percent = qaprobe::MarkedPercent(marks);
            m_sum += percent;
            ++m_compared;
            if (m_windows) show(picture, marks, index, percent);
            // Updated after show(), which needs the percentage of the pair before.
            m_last = percent;
        }
        // Stored even when no comparison took place, so that comparing resumes with the next
        // picture of the same size.
        m_previous = std::move(rows);
        return true;
    }

    // Whether the average share of marked pixels per frame asked for stays
    // below the threshold; false when no two pictures were compared.
    bool below(float threshold) const
    {
        if (m_compared == 0 || m_measurements <= 0) return false;
        // With 10 frames asked for and percentages adding up to 45, the average share is 45 / 100
        // / 10 = 0.045, which passes a threshold of 0.1. A share equal to the threshold does not
        // pass.
        return threshold > static_cast<float>(m_sum) / 100.0f / static_cast<float>(m_measurements);
    }

private:
    void show(const cv::Mat& picture, const cv::Mat& marks, int index, int percent)
    {
        // The plot has a column per frame asked for, or none at all, so a later index must not be
        // drawn.
        if (index < m_plot.cols) {
            // The red point marks the jump from the last percentage, measured up from the bottom
            // row: from 10 to 30 it lands in row 99 - 20 = 79, and without a change in row 99.
            const int change = 99 - std::abs(percent - m_last);
            if (change >= 0 && change <= 99) m_plot.at<cv::Vec3b>(change, index)[2] = 255;
            if (percent >= 0 && percent <= 99) m_plot.at<cv::Vec3b>(percent, index)[1] = 255;
        }
        // Drawn on a copy, since the picture is a view made from the caller's frame.
        cv::Mat overlay = picture.clone();
        overlay.setTo(cv::Scalar(0, 0, 255), marks > 10);
        qaprobe::ShowDiagnosticWindow("Overlay Tearing", overlay);
        if (!m_plot.empty()) qaprobe::ShowDiagnosticWindow("Percent of Tearing and Differencing", m_plot);
    }

    bool m_windows;
    double m_measurements = 0;
    cv::Mat m_plot;
    cv::Mat m_previous;
    int m_sum = 0;
    int m_last = 0;
    int m_compared = 0;
};

}  // namespace

bool QATester::checkTearing()
{
    return guarded(qaprobe::CheckId::Tearing, false, [&](qaprobe::CheckCourse& course) -> bool {
        const int measurements = course.frameChecks("TearingFrameChecks");
        TearingMeasurement tearing(course.windowsOn());
        if (course.runVideo(measurements, tearing) == qaprobe::CourseEnd::Failed) return false;
        course.complete();
        // The clamp keeps the setting within what a float can hold before it is narrowed.
        const float threshold =
            static_cast<float>(std::clamp(course.realSetting("TearingThreshold", "0.1"), 0.0, double(FLT_MAX)));
        return tearing.below(threshold);
    });
}
