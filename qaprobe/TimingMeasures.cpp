/*
 * Turns plain counts and times into the verdicts of the timing checks. The functions keep no state
 * and touch no video, so they can be called in any order; counts too small to judge give an
 * unknown, zero or default result.
 */
#include "qaprobe/TimingMeasures.h"

#include <cmath>

namespace qaprobe {

std::pair<QA_FrameType, QA_FieldType> FieldDominanceOf(int pictures, int interlaced, int topFirst)
{
    if (pictures <= 0) return {QA_FrameType::Unknown, QA_FieldType::Unknown};
    const double interlacedShare = static_cast<double>(interlaced) / pictures;
    const double topShare = static_cast<double>(topFirst) / pictures;
    // Both bounds are exclusive: of 100 pictures, 81 interlaced ones make the file Interlaced, 80
    // leave it Unknown and 19 make it Progressive.
    const QA_FrameType frames = interlacedShare > 0.8   ? QA_FrameType::Interlaced
                                : interlacedShare < 0.2 ? QA_FrameType::Progressive
                                                        : QA_FrameType::Unknown;
    QA_FieldType fields = QA_FieldType::Unknown;
    // The field order is decided for interlaced pictures only; otherwise it stays Unknown.
    if (frames == QA_FrameType::Interlaced) {
        if (topShare > 0.8)
            fields = QA_FieldType::Upper;
        else if (topShare < 0.2)
            fields = QA_FieldType::Lower;
    }
    return {frames, fields};
}

float RoundedRate(double rate) { return std::floor(static_cast<float>(rate) * 100.0f + 0.5f) / 100.0f; }

float PresentedRate(int pictures, double first, double last)
{
    // Written as a negation so that a NaN time is rejected too.
    if (pictures < 2 || !(last > first)) return 0;
    // There is one interval fewer than pictures: 101 pictures over 4 seconds give 100 / 4 = 25.
    return RoundedRate((pictures - 1) / (last - first));
}

QA_PullDown PullDownOf(int threeTwoGroups, int twoTwoGroups, double measurements, int measured)
{
    QA_PullDown result;
    // No group without five frames; no division by a zero count.
    if (measured < 5 || measurements < 5) return result;
    const float groupsAskedFor = static_cast<float>(measurements / 5.0);
    // A tie, including no groups of either kind, goes to the 3:2 branch.
    if (twoTwoGroups > threeTwoGroups) {
        result.ratio = static_cast<float>(twoTwoGroups) / groupsAskedFor;
        result.cadence = 2;
    } else {
        result.ratio = static_cast<float>(threeTwoGroups) / groupsAskedFor;
        result.cadence = 3;
    }
    // With 100 frames asked for there are 20 possible groups: 13 matching ones give 0.65 and pass,
    // 12 give 0.6 and do not.
    result.pass = result.ratio > 0.6f;
    result.state = 2;
    return result;
}

}  // namespace qaprobe
