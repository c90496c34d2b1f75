#pragma once
#include "upload/metadata/editor/PaneValues.h"

#include <string>
#include <vector>

// What an editor needs of one pane, without any window: its layout, how it
// shows one file or the merge of several, its checks and its stores. The
// release panes implement it over MetaDataFileArrays, the order panes over
// OrderMetaDataFileArrays; the controller and the Qt frame know only this.
namespace plenk {

class MetaDataPaneRules {
public:
    virtual ~MetaDataPaneRules() = default;

    virtual const std::vector<PaneFieldLayout>& Layout() const = 0;
    // The field that gets the keyboard focus when the editor shows the pane
    // (-1: the focus stays where it is).
    virtual int FocusField() const { return 0; }

    // Empties the fields; `values` is sized to the layout first.
    virtual void ResetFields(PaneValues& values) = 0;
    virtual void ShowItem(int file, PaneValues& values) = 0;
    // Merge of the given files (all of the pane's kind, in load order);
    // fields whose files disagree show "(MultiValues)".
    virtual void ShowSelection(const std::vector<int>& files, PaneValues& values) = 0;

    // Runs every check of the pane in order, appending each failing check's
    // line to `errorText`; true when all passed. May show or hide markers.
    virtual bool Check(PaneValues& values, bool severalFiles, std::string& errorText) = 0;
    // `shown` is what the last Show put into the fields, so a store can tell
    // what the user changed.
    virtual void StoreItem(const PaneValues& values, const PaneValues& shown, int file) = 0;
    virtual void StoreSelection(const PaneValues& values, const PaneValues& shown, const std::vector<int>& files) = 0;
};

}  // namespace plenk
