/*
 * Turns a tree widget into a flat list whose cells are edited in place. CellAt resolves a
 * double-click to a cell, and StartEditor scrolls that cell into view and hands its row, column,
 * text and rectangle to the shared CInPlaceEdit. The ended edit comes back through OnEndLabelEdit,
 * which fills the cell and tells the owner. OnScroll runs before the bars or the wheel move the
 * view, because the editor was placed from a rectangle taken at its start.
 */
#include "shell/widgets/CIpListCtrl.h"

#include "shell/widgets/CInPlaceEdit.h"
#include "shell/widgets/ControlId.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace plenk {

CIpListCtrl::CIpListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);  // only our own editor
    // StartEditor adds pixel distances to the bar's value, which only works while the bar counts
    // in pixels.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    // Scrolling with the bars first ends a running edit and keeps its text.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { OnScroll(); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { OnScroll(); });
}

CIpListCtrl::~CIpListCtrl() { CInPlaceEdit::DestroyInstance(); }

void CIpListCtrl::SetReadOnlyColumn(int column)
{
    if (!IsReadOnlyColumn(column)) m_readOnlyColumns.push_back(column);
}

bool CIpListCtrl::IsReadOnlyColumn(int column) const
{
    return std::find(m_readOnlyColumns.begin(), m_readOnlyColumns.end(), column) != m_readOnlyColumns.end();
}

bool CIpListCtrl::CellAt(const QPoint& point, QTreeWidgetItem*& item, int& column) const
{
    item = itemAt(point);
    // The rectangle spans the columns of the row, so a point to the right of the last column is no
    // cell.
    if (item == nullptr || !visualItemRect(item).contains(point)) return false;
    column = header()->logicalIndexAt(point.x());
    return column >= 0;
}

void CIpListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = nullptr;
    int column = -1;
    const bool onCell = CellAt(event->position().toPoint(), item, column);
    QTreeWidget::mouseDoubleClickEvent(event);
    if (!onCell) return;
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return;
    if (item == currentItem() && !IsReadOnlyColumn(column)) StartEditor(item, column);
}

void CIpListCtrl::StartEditor(QTreeWidgetItem* item, int column)
{
    // Bring the whole cell into view: just enough to show its right edge when
    // its left edge is visible, else scroll its left edge to the client's left.
    const int clientWidth = viewport()->width();
    const int width = header()->sectionSize(column);
    const int left = header()->sectionViewportPosition(column);
    QScrollBar* bar = horizontalScrollBar();
    if (left >= 0 && left < clientWidth) {
        // With a client 300 wide and a cell 100 wide at 250, the bar moves on by 250 + 100 - 300 =
        // 50.
        if (left + width > clientWidth) bar->setValue(bar->value() + left + width - clientWidth);
    } else {
        bar->setValue(bar->value() + left);
    }
    // The position is read again, since the scrolling above may have moved the cell and left is
    // then out of date.
    const QRect row = visualItemRect(item);
    const QRect cell(header()->sectionViewportPosition(column), row.top(), width, row.height());
    CInPlaceEdit::Instance()->BeginEdit(this, indexOfTopLevelItem(item), column, m_allowedCharacters,
                                        item->text(column), cell);
}

void CIpListCtrl::OnEndLabelEdit(const EndEditRecord& record)
{
    // If the row is gone by now, nothing is written, but the signal still goes out.
    if (QTreeWidgetItem* item = topLevelItem(record.row)) item->setText(record.column, record.text);
    emit ItemEdited(ControlId(this), record);
}

void CIpListCtrl::OnScroll()
{
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}

void CIpListCtrl::wheelEvent(QWheelEvent* event)
{
    OnScroll();
    QTreeWidget::wheelEvent(event);
}

}  // namespace plenk
