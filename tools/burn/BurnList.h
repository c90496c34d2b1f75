#pragma once
// The burn page's list without its window: the rows in burn order, the free
// time of the disc and what is left of it, and which buttons the rows allow.
#include <string>
#include <vector>

namespace plenk {

struct BurnRow {
    std::string chosenPath;  // the file the user chose
    std::string title;
    std::string artist;
    std::string durationText;  // FormatDuration of seconds
    std::string burnPath;      // the copy in the temporary folder, or the chosen file
    int seconds = 0;
};

// "72:27", " 1:40", "00:05"; below zero with a "-" ("-1:40").
std::string AvailableTimeText(int seconds);

class BurnList final {
public:
    static constexpr int kMaxTracks = 99;  // what an audio CD holds

    const std::vector<BurnRow>& Rows() const { return m_rows; }
    int TrackCount() const { return int(m_rows.size()); }
    bool Full() const { return TrackCount() >= kMaxTracks; }

    void Append(BurnRow row) { m_rows.push_back(std::move(row)); }
    bool Remove(int row);
    void Clear() { m_rows.clear(); }
    // The dragged row goes where it was dropped: before dropRow, or to the
    // end when dropRow is -1 or past the last row.
    void MoveRow(int dragRow, int dropRow);

    // The free time of the disc found by the last drive check.
    void SetCapacity(int seconds) { m_capacitySeconds = seconds; }
    int CapacitySeconds() const { return m_capacitySeconds; }
    // The capacity less every listed row; below zero when the list is longer
    // than the disc (nothing refuses that).
    int AvailableSeconds() const;

    struct Buttons {
        bool open = false;
        bool remove = false;
        bool removeAll = false;
    };
    Buttons EnabledButtons() const;

private:
    std::vector<BurnRow> m_rows;
    int m_capacitySeconds = 0;
};

}  // namespace plenk
