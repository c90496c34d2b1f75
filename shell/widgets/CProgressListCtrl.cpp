#include "shell/widgets/CProgressListCtrl.h"

#include "shell/widgets/CTextProgressCtrl.h"

#include <QHeaderView>

namespace plenk {

namespace {
constexpr int kStatusColumn = 1;
}

CProgressListCtrl::CProgressEntry::CProgressEntry(int row, int column, QWidget* parent)
    : row(row), column(column), bar(new CTextProgressCtrl(parent))
{
}

CProgressListCtrl::CProgressEntry::~CProgressEntry() { delete bar; }

CProgressListCtrl::CProgressListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row is one line of text: the view then finds a row's place without
    // adding up the heights of the rows above it.
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    // Dragging a column divider moves the bars with the cells.
    connect(header(), &QHeaderView::sectionResized, this, [this] { RepositionProgress(); });
    connect(header(), &QHeaderView::sectionMoved, this, [this] { RepositionProgress(); });
}

CProgressListCtrl::~CProgressListCtrl() { DeleteAllProgress(); }

void CProgressListCtrl::InitQueueColumns()
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Files In Queue"), QStringLiteral("Status")});
    setColumnWidth(0, 198);
    setColumnWidth(1, 196);
}

void CProgressListCtrl::InitQueueColumnsHidden()
{
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Files In Queue"), QStringLiteral("Status"), QString()});
    setColumnWidth(0, 198);
    setColumnWidth(1, 196);
    setColumnWidth(2, 0);
}

void CProgressListCtrl::InsertProgress(int row)
{
    if (row < 0 || row >= topLevelItemCount()) return;
    m_entries.erase(row);  // a bar the row had is replaced
    auto entry = std::make_unique<CProgressEntry>(row, kStatusColumn, viewport());
    CTextProgressCtrl* bar = entry->bar;
    m_entries[row] = std::move(entry);
    bar->show();
    // Only the bars from this row down can have moved; a long list is not walked per row.
    PlaceBars(m_entries.lower_bound(row));
}

CTextProgressCtrl* CProgressListCtrl::ProgressBar(int row) const
{
    const auto found = m_entries.find(row);
    return found == m_entries.end() ? nullptr : found->second->bar;
}

void CProgressListCtrl::SetProgressText(int row, const std::string& text)
{
    if (CTextProgressCtrl* bar = ProgressBar(row)) bar->SetText(QString::fromStdString(text));
}

int CProgressListCtrl::SetProgressPos(int row, int position)
{
    CTextProgressCtrl* bar = ProgressBar(row);
    return bar ? bar->SetPos(position) : 0;
}

void CProgressListCtrl::DeleteAllProgress() { m_entries.clear(); }

void CProgressListCtrl::RepositionProgress() { PlaceBars(m_entries.begin()); }

void CProgressListCtrl::PlaceBars(Entries::const_iterator from)
{
    for (auto at = from; at != m_entries.end(); ++at) {
        const CProgressEntry& entry = *at->second;
        QTreeWidgetItem* item = topLevelItem(entry.row);
        const QRect cell = item ? visualRect(indexFromItem(item, entry.column)) : QRect();
        // A cell scrolled up under the header (or gone) shows no bar.
        entry.bar->setVisible(cell.isValid() && cell.top() >= 0);
        if (cell.isValid()) entry.bar->setGeometry(cell);
    }
}

void CProgressListCtrl::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    RepositionProgress();
}

void CProgressListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    RepositionProgress();
}

void CProgressListCtrl::moveEvent(QMoveEvent* event)
{
    QTreeWidget::moveEvent(event);
    RepositionProgress();
}

}  // namespace plenk
