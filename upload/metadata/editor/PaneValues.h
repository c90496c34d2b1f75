#pragma once
#include <string>
#include <vector>

// A metadata pane without any window: the layout of its controls and what
// each one shows. The rules of a pane fill and read these values; the Qt pane
// only mirrors them into its widgets and reads the user's input back.
namespace plenk {

enum class FieldWidget {
    Edit,        // one-line edit (an input mask makes it a masked edit)
    List,        // drop-down list without an edit field, entries in their order
    SortedList,  // the same, entries kept sorted
    Check,       // check box; the label is its text
    Marker,      // a static such as "* Required"
    Group,       // a group box around other fields
};

// Where a control sits, in dialog units, and what it accepts.
struct PaneFieldLayout {
    std::string label;    // static to the left ("" none; "a\nb" two lines)
    std::string caption;  // a check box's or group box's own text; a marker's text
    int id = 0;
    int labelId = 0;     // the label's own control id, when it has one
    int labelWidth = 0;  // dialog units left of the field (0: 40)
    FieldWidget widget = FieldWidget::Edit;
    int x = 0, y = 0, width = 0, height = 0;
    bool digitsOnly = false;
};

enum class CheckMark { Unchecked, Checked, Mixed };

struct FieldState {
    std::string text;  // edit: its text as shown (masked: with the mask's blanks); list: the selected entry, "" none
    std::vector<std::string> entries;
    int selected = -1;
    std::string mask;   // "##:##": a digit per '#'; empty: a plain field
    int maxLength = 0;  // 0: no limit
    bool enabled = true;
    bool visible = true;
    CheckMark check = CheckMark::Unchecked;

    // Selects entry `index` (-1 none) and takes its text.
    void Select(int index);
    void SetEntries(std::vector<std::string> newEntries);
    // Appends an entry (inserts it in order for a sorted list) and returns its position.
    int AddEntry(const std::string& entry, bool sorted = false);
};

using PaneValues = std::vector<FieldState>;

// The empty-mask form of a masked field's text: "##:##" gives "  :  ".
std::string EmptyMaskText(const std::string& mask);

}  // namespace plenk
