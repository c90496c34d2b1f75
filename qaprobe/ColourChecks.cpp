// checkChroma and checkGamut: whether the pictures stay inside legal colour
// ranges, from the highest and lowest R, G, B (and Y) of the measured frames.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/ColourLevels.h"
#include "qaprobe/ColourWindows.h"
#include "qaprobe/DiagnosticWindows.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PixelFormats.h"
#include "qaprobe/QATester.h"

#include <cstdio>

namespace {

using qaprobe::CheckCourse;

// Passes the frames of a video course on to a worker pool that gathers the colour extremes. One
// class serves both checks; the gamut flag picks the windows, the format test and whether Y is
// gathered.
class ColourMeasurement final : public qaprobe::VideoMeasurement {
public:
    // The pool gathers Y only for chroma, as the gamut record takes just R, G and B.
    ColourMeasurement(const CheckCourse& course, bool gamut)
        : m_course(course), m_gamut(gamut), m_windows(course.windowsOn()), m_pool(!gamut)
    {
    }

    bool measureFrame(std::unique_ptr<KFVideoFrameYUV>& frame, int) override
    {
        // Ends the course at the first frame whose format has no known subsampling. The course
        // still reports Measured then, so the flag set below is what tells checkGamut() to fail
        // the file.
        if (m_gamut && qaprobe::Subsampling(frame->pixelFormat) == 0) {
            if (m_course.hasLogger())
                m_course.log(": Specified pixel format not supported.");
            else
                std::printf("QATester::Gamut - specified pixel format not supported.\n");
            m_unsupported = true;
            return false;
        }
        // The windows must be drawn before the frame goes to the pool, because the move leaves
        // this pointer null.
        if (m_windows) {
            if (m_gamut) {
                qaprobe::ShowDiagnosticWindow("CIE1931 Display", qaprobe::Cie1931Image(*frame));
                qaprobe::ShowDiagnosticWindow("YCbCr Display", qaprobe::YCbCrImage(*frame));
            } else {
                qaprobe::ShowDiagnosticWindow("Diamond Display", qaprobe::DiamondImage(*frame));
            }
        }
        // The pool owns the frame from here on and may still be scanning it when the course
        // decodes the next one.
        m_pool.add(std::move(frame));
        return true;
    }

    // Waits for the last frame's scan, so a call right after runVideo() misses nothing.
    qaprobe::ColourLevels levels() { return m_pool.levels(); }
    bool unsupported() const { return m_unsupported; }

private:
    const CheckCourse& m_course;
    bool m_gamut;
    bool m_windows;
    bool m_unsupported = false;
    qaprobe::RegionWorkerPool m_pool;
};

// A template because the chroma and gamut records are separate types that share these field names.
template <typename Record>
void CopyRgb(const qaprobe::ColourLevels& levels, Record& record)
{
    record.maxR = levels.maxR;
    record.minR = levels.minR;
    record.maxG = levels.maxG;
    record.minG = levels.minG;
    record.maxB = levels.maxB;
    record.minB = levels.minB;
}

bool RgbInside(const qaprobe::ColourLevels& levels, int min, int max)
{
    // The bounds themselves are outside: with 0 and 255, levels from 1 to 254 pass, and a single
    // pixel at 0 or 255 fails the file. The levels are not clamped, so they can also lie below 0
    // or above 255.
    return levels.maxR < max && levels.maxG < max && levels.maxB < max && levels.minR > min && levels.minG > min &&
           levels.minB > min;
}

}  // namespace

QA_ChromaLevel QATester::checkChroma()
{
    return guarded(qaprobe::CheckId::Chroma, QA_ChromaLevel{}, [&](CheckCourse& course) -> QA_ChromaLevel {
        const int measurements = course.frameChecks("ChromaFrameChecks");
        ColourMeasurement chroma(course, false);
        QA_ChromaLevel record;
        // A failed course returns the record with its starting values and logs no completion text.
        if (course.runVideo(measurements, chroma) == qaprobe::CourseEnd::Failed) return record;
        const qaprobe::ColourLevels levels = chroma.levels();
        CopyRgb(levels, record);
        record.maxY = levels.maxY;
        record.minY = levels.minY;
        const int rgbMin = course.intSetting("ChromaRGBMin", "0");
        const int rgbMax = course.intSetting("ChromaRGBMax", "255");
        const int yMin = course.intSetting("ChromaYMin", "0");
        const int yMax = course.intSetting("ChromaYMax", "255");
        // Nothing measured fails: the starting values would pass any bounds.
        record.pass =
            levels.measured() && RgbInside(levels, rgbMin, rgbMax) && levels.maxY < yMax && levels.minY > yMin;
        course.complete();
        return record;
    });
}

QA_GamutLevel QATester::checkGamut()
{
    return guarded(qaprobe::CheckId::Gamut, QA_GamutLevel{}, [&](CheckCourse& course) -> QA_GamutLevel {
        const int measurements = course.frameChecks("GamutFrameChecks");
        ColourMeasurement gamut(course, true);
        QA_GamutLevel record;
        if (course.runVideo(measurements, gamut) == qaprobe::CourseEnd::Failed) return record;
        const qaprobe::ColourLevels levels = gamut.levels();
        CopyRgb(levels, record);
        const int min = course.intSetting("GamutMin", "0");
        const int max = course.intSetting("GamutMax", "255");
        // The flag is tested apart from measured() because frames scanned before the unsupported
        // one would have left levels that could pass.
        record.pass = !gamut.unsupported() && levels.measured() && RgbInside(levels, min, max);
        course.complete();
        return record;
    });
}
