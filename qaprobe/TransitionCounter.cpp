/*
 * Counts jumps between successive levels with separate start and end thresholds, so that a change
 * spread over several pictures counts once.
 */
#include "qaprobe/TransitionCounter.h"

#include <cstdlib>

namespace qaprobe {

int TransitionCounter::add(int level)
{
    if (!m_started) {
        m_last = level;
        m_started = true;
    }
    const int previous = m_last;
    const double step = std::abs(level - previous) / 255.0;
    if (m_inTransition) {
        // With a share of 0.1, a step of 30 (0.118) starts a transition and one of 12 (0.047) ends
        // it.
        if (m_change * 0.5 > step) m_inTransition = false;
    } else if (m_change < step) {
        m_inTransition = true;
        ++m_transitions;
    }
    m_last = level;
    return previous;
}

}  // namespace qaprobe
