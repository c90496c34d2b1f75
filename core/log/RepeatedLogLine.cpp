/*
 * Folds a run of log lines into its first one and a count: five calls to Write, whatever their
 * texts, then EndRun give the first line and "(and 4 more like it since)".
 */
#include "core/log/RepeatedLogLine.h"

namespace plenk {

void RepeatedLogLine::Write(const std::string& message, const std::string& location)
{
    if (m_inRun) {
        ++m_more;
        return;
    }
    m_inRun = true;
    m_first = message;
    m_location = location;
    m_writer(message, location);
}

void RepeatedLogLine::EndRun()
{
    if (m_inRun && m_more > 0)
        m_writer(m_first + " (and " + std::to_string(m_more) + " more like it since)", m_location);
    m_inRun = false;
    m_more = 0;
}

}  // namespace plenk
