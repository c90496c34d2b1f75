// checkTimecode: a viewer that shows each picture with the drop-frame and
// non-drop-frame timecode of its position. With the visualisation setting
// off or no display it only reads the pictures.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/QATester.h"
#include "qaprobe/Timecode.h"

#include <opencv2/imgproc.hpp>
#include <string>

namespace {

// Measures nothing: it takes the frame rate once in begin() and then draws two windows per
// picture, the picture itself and a small panel with its codes.
class TimecodeViewer final : public qaprobe::VideoMeasurement {
public:
    explicit TimecodeViewer(bool windows) : m_windows(windows) {}

    Limit limit() const override { return Limit::WholeFile; }
    bool wantsBgr() const override { return true; }
    // Timecode counts whole frames, so the rate is rounded to the nearest integer: 29.97 + 0.5 is
    // cut to 30, and 23.976 to 24.
    void begin(KFVideoStream& video, double) override { m_rate = static_cast<int>(video.getFPS() + 0.5f); }

    bool measureBgr(const KFVideoFrameRGB& frame, int index) override
    {
        if (!m_windows) return true;
        qaprobe::ShowDiagnosticWindow("Timecode Video", qaprobe::BgrView(frame));
        // A new black panel for each picture; drawing on the old one would leave the earlier
        // digits underneath.
        cv::Mat codes = cv::Mat::zeros(80, 150, CV_8UC3);
        // The same index three ways, from top to bottom: drop-frame in green, non-drop-frame in
        // red and the bare number in white.
        const struct {
            std::string text;
            int row;
            cv::Scalar colour;
        } lines[] = {{qaprobe::TimecodeText(index, true, m_rate), 20, {0, 255, 0}},
                     {qaprobe::TimecodeText(index, false, m_rate), 40, {0, 0, 255}},
                     {std::to_string(index), 60, {255, 255, 255}}};
        for (const auto& line : lines)
            cv::putText(codes, line.text, {20, line.row}, cv::FONT_HERSHEY_SIMPLEX, 0.4, line.colour, 1, cv::LINE_AA);
        qaprobe::ShowDiagnosticWindow("Timecodes", codes);
        return true;
    }

private:
    bool m_windows;
    int m_rate = 0;
};

}  // namespace

bool QATester::checkTimecode()
{
    return guarded(qaprobe::CheckId::Timecode, false, [&](qaprobe::CheckCourse& course) -> bool {
        TimecodeViewer viewer(course.windowsOn());
        // No number of frames is asked for here; the viewer states its extent through limit().
        if (course.runVideo(0, viewer) == qaprobe::CourseEnd::Failed) return false;
        course.complete();
        // True says only that the run did not fail, not that any timecode was compared.
        return true;
    });
}
