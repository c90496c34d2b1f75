/*
 * Keeps the last disc's artist and title behind one mutex, handing out copies, and builds the
 * fallback names for tracks without texts.
 */
#include "tools/cd/CdTrackSelection.h"

#include <cstdio>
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

std::string CdTrackDisplayTitle(const std::string& title, int row)
{
    if (!title.empty()) return title;
    char name[24];
    // row counts from 0, so an untitled row 4 becomes "Track05".
    std::snprintf(name, sizeof name, "Track%02d", row + 1);
    return name;
}

std::string FormatTrackLabel(const std::string& a, const std::string& b)
{
    return (a.empty() ? std::string("Unknown") : a) + " - " + (b.empty() ? std::string("Unknown") : b);
}

}  // namespace plenk
