/*
 * Connects the video spot pane's controls to the pane rules, working on values it shares with the
 * editor. A changed list entry arrives as a signal, focus changes through an event filter, and
 * both run a rule between collecting the input and presenting the values again. The same filter
 * turns Enter and Escape into Tab.
 */
#include "upload/metadata/order/ui/CDlgVideoMetaDataAdvertising.h"

#include "shell/widgets/ControlId.h"
#include "upload/metadata/order/OrderPaneRules.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>

namespace plenk {

CDlgVideoMetaDataAdvertising::CDlgVideoMetaDataAdvertising(OrderVideoPaneRules& rules, PaneValues& values,
                                                           QWidget* parent)
    : MetaDataPaneWidget(kTemplateId, rules.Layout(), parent), m_rules(rules), m_values(values)
{
    for (std::size_t i = 0; i < rules.Layout().size(); ++i) FieldControl(static_cast<int>(i))->installEventFilter(this);
    auto* clipDuration = qobject_cast<QComboBox*>(Control(OrderVideoPaneRules::kClipDuration));
    connect(clipDuration, &QComboBox::currentIndexChanged, this, &CDlgVideoMetaDataAdvertising::OnClipDurationChange);
}

template <class Rule>
void CDlgVideoMetaDataAdvertising::Update(Rule rule)
{
    // Collecting comes first so the rule sees what the controls hold now, and Present does not put
    // older values over fresh input.
    Collect(m_values);
    if (rule()) Present(m_values);
}

void CDlgVideoMetaDataAdvertising::OnClipDurationChange()
{
    Update([this] {
        m_rules.OnClipDurationChange(m_values);
        return true;
    });
}

bool CDlgVideoMetaDataAdvertising::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // The Tab passes through this filter again, matches none of the three keys and goes on
            // to the control; returning true stops the original key.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(watched, &tab);
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const int id = ControlId(static_cast<QWidget*>(watched));
        for (int timecode : OrderVideoPaneRules::kTimecodes) {
            if (id != timecode) continue;
            if (event->type() == QEvent::FocusIn)
                Update([&] { return m_rules.OnTimecodeSetFocus(id, m_values); });
            else
                Update([&] { return m_rules.OnTimecodeKillFocus(id, m_values); });
        }
    }
    return MetaDataPaneWidget::eventFilter(watched, event);
}

}  // namespace plenk
