// checkFramePullDown: the field repetitions a 3:2 pull-down leaves in
// telecined material, against the 2:2 pattern of plain material, counted in
// groups of five pictures.
#include "qaprobe/CheckCourse.h"
#include "qaprobe/GuardedCheck.h"
#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/QATester.h"
#include "qaprobe/TimingMeasures.h"

#include <array>

namespace {

constexpr float kSimilar = 0.99f;

class PullDownMeasurement final : public qaprobe::VideoMeasurement {
public:
    bool wantsBgr() const override { return true; }
    void begin(KFVideoStream&, double measurements) override { m_measurements = measurements; }

    bool measureBgr(const KFVideoFrameRGB& frame, int) override
    {
        ++m_measured;
        // Slot 0 the newest, slot 4 the oldest.
        for (int slot = 4; slot > 0; --slot) m_slots[slot] = std::move(m_slots[slot - 1]);
        m_slots[0] = qaprobe::FieldSplit(qaprobe::BgrView(frame));
        m_filled = std::min(m_filled + 1, 5);
        if (m_filled == 5) {
            judgeGroup();
            m_slots = {};
            m_filled = 0;
        }
        return true;
    }

    QA_PullDown result() const { return qaprobe::PullDownOf(m_threeTwo, m_twoTwo, m_measurements, m_measured); }

private:
    bool even(int a, int b) const { return qaprobe::FieldsSimilar(m_slots[a].even, m_slots[b].even, kSimilar); }
    bool odd(int a, int b) const { return qaprobe::FieldsSimilar(m_slots[a].odd, m_slots[b].odd, kSimilar); }

    // A 3:2 group repeats the even field between slots 2 and 3 and the odd
    // field between slots 0 and 1; a 2:2 group repeats no field at all.
    void judgeGroup()
    {
        if (even(2, 3)) {
            if (odd(0, 1)) ++m_threeTwo;
            return;
        }
        if (!even(3, 4) && !odd(3, 4) && !odd(2, 3) && !even(1, 2) && !odd(1, 2) && !even(0, 1) && !odd(0, 1))
            ++m_twoTwo;
    }

    std::array<qaprobe::Fields, 5> m_slots;
    int m_filled = 0;
    int m_threeTwo = 0;
    int m_twoTwo = 0;
    int m_measured = 0;
    double m_measurements = 0;
};

}  // namespace

QA_PullDown QATester::checkFramePullDown()
{
    return guarded(qaprobe::CheckId::PullDown, QA_PullDown{}, [&](qaprobe::CheckCourse& course) -> QA_PullDown {
        const int measurements = course.frameChecks("PullDownFrameChecks");
        PullDownMeasurement pullDown;
        if (course.runVideo(measurements, pullDown) == qaprobe::CourseEnd::Failed) return {};
        course.complete();
        return pullDown.result();
    });
}
