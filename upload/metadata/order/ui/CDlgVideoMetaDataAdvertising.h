#pragma once
#include "upload/metadata/editor/ui/MetaDataPaneWidget.h"

namespace plenk {

class OrderVideoPaneRules;

// The video spot pane (template 422). Choosing a Clip Duration recomputes the
// Length and End of Message; a time-code field showing "(MultiValues)" is
// emptied when it gets the focus. Enter and Escape move the focus to the next
// field like Tab, so they never end the editor from this pane.
class CDlgVideoMetaDataAdvertising final : public MetaDataPaneWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 422;
    // `values` are the editor's values of this pane (its controller's), which
    // the events update through `rules`.
    CDlgVideoMetaDataAdvertising(OrderVideoPaneRules& rules, PaneValues& values, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnClipDurationChange();
    // Runs a rule on the pane's current input and shows the result when it changed something.
    template <class Rule>
    void Update(Rule rule);

    OrderVideoPaneRules& m_rules;
    PaneValues& m_values;
};

}  // namespace plenk
