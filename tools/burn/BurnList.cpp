/*
 * Edits the rows of a burn list and works out, from the rows and the disc's capacity, the time
 * left and the buttons allowed.
 */
#include "tools/burn/BurnList.h"

#include "core/util/Utility.h"

#include <algorithm>

namespace plenk {

std::string AvailableTimeText(int seconds)
{
    if (seconds >= 0) return FormatDuration(seconds);
    std::string text = FormatDuration(-seconds);
    // FormatDuration pads short times: -100 gives " 1:40", which must become "-1:40" and not "-
    // 1:40".
    text.erase(0, text.find_first_not_of(' '));
    return "-" + text;
}

bool BurnList::Remove(int row)
{
    if (row < 0 || row >= TrackCount()) return false;
    m_rows.erase(m_rows.begin() + row);
    return true;
}

void BurnList::MoveRow(int dragRow, int dropRow)
{
    const int count = TrackCount();
    if (dragRow < 0 || dragRow >= count) return;
    if (dropRow < 0 || dropRow > count) dropRow = count;
    const auto from = m_rows.begin() + dragRow;
    // dropRow counts positions before the move. With A B C D, dragging 0 to 2 gives B A C D, and 3
    // to 1 gives A D B C.
    if (dropRow > dragRow)
        std::rotate(from, from + 1, m_rows.begin() + dropRow);
    else
        std::rotate(m_rows.begin() + dropRow, from, from + 1);
}

int BurnList::AvailableSeconds() const
{
    int available = m_capacitySeconds;
    for (const BurnRow& row : m_rows) available -= row.seconds;
    return available;
}

BurnList::Buttons BurnList::EnabledButtons() const
{
    const int count = TrackCount();
    return {count >= 1, count >= 1, count >= 2};
}

}  // namespace plenk
