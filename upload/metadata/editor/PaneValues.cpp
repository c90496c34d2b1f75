/*
 * Keeps a list field's entries, selected index and text in step by routing selection changes
 * through Select.
 */
#include "upload/metadata/editor/PaneValues.h"

#include "upload/metadata/editor/MetaDataText.h"

#include <algorithm>
#include <cctype>

namespace plenk {

namespace {
// Sorted lists order their entries without regard to letter case.
bool SortsBefore(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

void FieldState::Select(int index)
{
    // An index outside the entries counts as no selection: with 3 entries, Select(3) gives -1 and
    // an empty text.
    selected = index >= 0 && index < static_cast<int>(entries.size()) ? index : -1;
    text = selected >= 0 ? entries[selected] : std::string();
}

void FieldState::SetEntries(std::vector<std::string> newEntries)
{
    entries = std::move(newEntries);
    Select(-1);
}

int FieldState::AddEntry(const std::string& entry, bool sorted)
{
    auto at = entries.end();
    // The entries must already be in this order. A new entry goes after its equals: "Pop" added to
    // "Jazz", "pop", "Rock" lands at position 2.
    if (sorted) at = std::upper_bound(entries.begin(), entries.end(), entry, SortsBefore);
    // Taken before the insert, which invalidates the iterator.
    const int position = static_cast<int>(at - entries.begin());
    entries.insert(at, entry);
    // An insert at or before the selection shifts it by one, so the same entry stays selected; -1
    // is below each position and stays.
    if (selected >= position) Select(selected + 1);
    return position;
}

std::string EmptyMaskText(const std::string& mask)
{
    std::string text = mask;
    std::replace(text.begin(), text.end(), '#', ' ');
    return text;
}

}  // namespace plenk
