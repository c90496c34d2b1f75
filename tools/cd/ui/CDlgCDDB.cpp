/*
 * Shows the matches in a four-column list and ends the dialog with a number that tells which one
 * was taken. The constructor adds the rows in the order given, so an item's place in the list is
 * also its index in the caller's vector. OnSelect turns that place into the result, and OnDiscard
 * ends with 0 after a confirmed question.
 */
#include "tools/cd/ui/CDlgCDDB.h"

#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "tools/cd/ui/CdWindowParts.h"

#include <QKeyEvent>

namespace plenk {

CDlgCDDB::CDlgCDDB(const std::vector<CddbMatchRow>& rows, QWidget* parent)
    : CDialogSK(kTemplateId, parent), m_list(new CIpListCtrl(this))
{
    setWindowTitle(QStringLiteral("CDDB Results"));
    setFixedSize(DialogUnits::ToPixels(270, 190));
    SetControlId(m_list, kList);
    m_list->setGeometry(DialogUnits::ToPixels(7, 7, 256, 150));
    auto* select = MakeCaptionButton(this, kSelect, "SELECT", 150, 164, 55, 19);
    auto* cancel = MakeCaptionButton(this, kCancel, "CANCEL", 208, 164, 55, 19);
    connect(select, &QAbstractButton::clicked, this, [this] { OnSelect(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { OnDiscard(); });

    m_list->setHeaderLabels(
        {QStringLiteral("Disc ID"), QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Category")});
    const int widths[] = {90, 101, 101, 102};
    for (int column = 0; column < 4; ++column) {
        m_list->setColumnWidth(column, widths[column]);
        m_list->SetReadOnlyColumn(column);
    }
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows past kMaxRows are left out; the ones before keep their index.
    for (std::size_t i = 0; i < rows.size() && i < std::size_t(kMaxRows); ++i) {
        const auto& row = rows[i];
        new QTreeWidgetItem(m_list, {QString::fromStdString(row.discId), QString::fromStdString(row.artist),
                                     QString::fromStdString(row.title), QString::fromStdString(row.category)});
    }
    // Marks the first row at once, so SELECT works without a click.
    if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));
    ApplySkin(true);
    OnCtlColor(this);
}

void CDlgCDDB::OnSelect()
{
    QTreeWidgetItem* marked = m_list->currentItem();
    // The current item can be unselected, so both are tested; an empty list has no current item
    // and gets the message too.
    if (!marked || !marked->isSelected()) {
        ShowPlenkMessageBox("Please select a valid entry from the table.", kButtonsOk, kIconError, this);
        return;
    }
    // The third row has index 2 and ends with 3, keeping 0 free for no choice.
    done(m_list->indexOfTopLevelItem(marked) + 1);
}

void CDlgCDDB::OnDiscard()
{
    if (AskMessageBox("Are you sure you want to discard CDDB data?", kButtonsYesNo, kIconQuestion)) done(0);
}

void CDlgCDDB::keyPressEvent(QKeyEvent* event)
{
    if (EndWithoutChoiceOnKey(this, event)) return;
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
