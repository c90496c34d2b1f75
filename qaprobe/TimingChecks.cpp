// checkFieldDominance and checkFrameRate: whether the pictures are
// interlaced and which field comes first, and whether they are presented at
// the rate the container declares.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/QATester.h"
#include "qaprobe/TimingMeasures.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Counts the decoder's per-picture interlaced and top-field-first flags.
class FieldFlags final : public qaprobe::VideoMeasurement {
public:
    bool measure(const KFVideoFrameYUV& frame, int) override
    {
        if (!frame.frame) return true;
        ++pictures;
        interlaced += frame.frame->interlaced_frame ? 1 : 0;
        topFirst += frame.frame->top_field_first ? 1 : 0;
        return true;
    }
    int pictures = 0;
    int interlaced = 0;
    int topFirst = 0;
};

// The first and last presentation times, in whole microseconds as the
// reader stamps them on the picture.
class PictureTimes final : public qaprobe::VideoMeasurement {
public:
    Limit limit() const override { return Limit::WithoutSlate; }
    void begin(KFVideoStream& video, double) override { declared = qaprobe::RoundedRate(video.getFPS()); }
    bool measure(const KFVideoFrameYUV& frame, int) override
    {
        const double seconds = frame.frame ? static_cast<double>(frame.frame->pts) / 1000000.0 : frame.pts;
        first = count == 0 ? seconds : std::min(first, seconds);
        last = count == 0 ? seconds : std::max(last, seconds);
        ++count;
        return true;
    }
    float declared = 0;
    int count = 0;
    double first = 0;
    double last = 0;
};

}  // namespace

std::pair<QA_FrameType, QA_FieldType> QATester::checkFieldDominance()
{
    return guarded(qaprobe::CheckId::FieldDominance, std::pair{QA_FrameType::Unknown, QA_FieldType::Unknown},
                   [&](qaprobe::CheckCourse& course) -> std::pair<QA_FrameType, QA_FieldType> {
                       const int measurements = course.frameChecks("FieldFrameChecks");
                       FieldFlags flags;
                       if (course.runVideo(measurements, flags) == qaprobe::CourseEnd::Failed)
                           return {QA_FrameType::Unknown, QA_FieldType::Unknown};
                       const auto result = qaprobe::FieldDominanceOf(flags.pictures, flags.interlaced, flags.topFirst);
                       course.complete();
                       return result;
                   });
}

QA_FrameRate QATester::checkFrameRate()
{
    return guarded(qaprobe::CheckId::FrameRate, QA_FrameRate{}, [&](qaprobe::CheckCourse& course) -> QA_FrameRate {
        const int measurements = course.frameChecks("FrameRateFrameChecks");
        PictureTimes times;
        QA_FrameRate result;
        if (course.runVideo(measurements, times) == qaprobe::CourseEnd::Failed) return result;
        result.declaredRate = times.declared;
        // Intervals over the span of the measured times: the rate at which the
        // pictures follow each other, wherever the file's times start.
        result.measuredRate = qaprobe::PresentedRate(times.count, times.first, times.last);
        result.match = result.measuredRate > 0 && result.measuredRate == result.declaredRate;
        course.complete();
        return result;
    });
}
