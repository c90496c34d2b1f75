#pragma once
// Counts transitions in a run of brightness levels (0..254, one per picture):
// one starts when the level jumps by more than a share c of 255 and ends when
// it moves by less than half of that.
#include "qaprobe/Export.h"

namespace qaprobe {

class QAPROBE_API TransitionCounter {
public:
    explicit TransitionCounter(double change) : m_change(change) {}
    // Takes the next level; returns the level before it (the first level
    // counts as its own predecessor).
    int add(int level);
    int transitions() const { return m_transitions; }

private:
    double m_change;
    bool m_started = false;
    bool m_inTransition = false;
    int m_last = 0;
    int m_transitions = 0;
};

}  // namespace qaprobe
