#include "tools/cd/CdTrackSelection.h"

#include <mutex>

namespace plenk {

namespace {
std::mutex g_mutex;
CdDiscInfo g_lastDisc;
}  // namespace

CdDiscInfo LastCdDiscInfo()
{
    std::lock_guard lock(g_mutex);
    return g_lastDisc;
}

void SetLastCdDiscInfo(const CdDiscInfo& info)
{
    std::lock_guard lock(g_mutex);
    g_lastDisc = info;
}

std::string FormatTrackLabel(const std::string& a, const std::string& b)
{
    return (a.empty() ? std::string("Unknown") : a) + " - " + (b.empty() ? std::string("Unknown") : b);
}

}  // namespace plenk
