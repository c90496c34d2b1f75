#pragma once
#include <string>

namespace plenk {

// How the pages put a control's value into the record: each returns through
// `changed` whether the stored value changed.

template <typename T>
void StoreIfDifferent(T& field, const T& value, bool& changed)
{
    if (field == value) return;
    field = value;
    changed = true;
}

// A list's choice into `field` once the user moved the list off the item the
// fill showed for the stored value (`shownIndex`): an untouched list keeps the
// stored value in whatever form the file gave it ("7 Days", "05", a code
// outside the list). -1: no selection, which keeps the stored value too.
template <typename T>
void StoreChoice(T& field, int index, int shownIndex, const T& value, bool& changed)
{
    if (index < 0 || index == shownIndex) return;
    StoreIfDifferent(field, value, changed);
}

// A check box into a 0/1 switch; a stored value other than 0 or 1 is left
// alone while the box agrees with it being on or off.
inline void StoreSwitch(int& field, bool checked, bool& changed)
{
    if (checked && field == 0) {
        field = 1;
        changed = true;
    } else if (!checked && field == 1) {
        field = 0;
        changed = true;
    }
}

// The text with its ASCII letters in lower case.
std::string LowerAscii(std::string text);

// Texts that differ only in letter case count as equal: such an edit is not stored.
void StoreTextIgnoringCase(std::string& field, const std::string& text, bool& changed);

}  // namespace plenk
