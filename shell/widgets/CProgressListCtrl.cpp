#include "shell/widgets/CProgressListCtrl.h"

#include "shell/widgets/CTextProgressCtrl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

namespace plenk {

namespace {
constexpr int kStatusColumn = 1;
}

CProgressListCtrl::CProgressEntry::CProgressEntry(int row, int column, QWidget* parent)
    : row(row), column(column), bar(new CTextProgressCtrl(parent))
{
}

CProgressListCtrl::CProgressEntry::~CProgressEntry() { delete bar; }

CProgressListCtrl::CProgressListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_barLayer(new QWidget(viewport())), m_barShelf(new QWidget(viewport()))
{
    m_barLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_barLayer->setGeometry(viewport()->rect());
    m_barShelf->hide();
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
    const auto at = m_entries.emplace(row, std::make_unique<CProgressEntry>(row, kStatusColumn, m_barShelf)).first;
    // A row added below the others goes right under the bar above it: asking
    // the view for its cell would lay out every row again. Otherwise only the
    // bars from this row down can have moved.
    if (!PlaceBelowRowAbove(at)) PlaceBars(at);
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
        // A cell scrolled up under the header, below the view (or gone) shows no bar.
        if (cell.isValid()) entry.bar->setGeometry(cell);
        ShowBar(*entry.bar, cell.isValid() && InView(cell));
    }
}

bool CProgressListCtrl::PlaceBelowRowAbove(Entries::const_iterator at)
{
    if (at == m_entries.begin() || std::next(at) != m_entries.end()) return false;
    const CProgressEntry& above = *std::prev(at)->second;
    // Every row is as high as the one above (uniform rows); the column comes from the header.
    const int height = above.bar->height();
    const int width = header()->sectionSize(kStatusColumn);
    if (above.row != at->first - 1 || !above.bar->testAttribute(Qt::WA_Resized) || height <= 0 || width <= 0 ||
        header()->isSectionHidden(kStatusColumn))
        return false;
    const QRect cell(header()->sectionViewportPosition(kStatusColumn), above.bar->geometry().bottom() + 1, width, height);
    at->second->bar->setGeometry(cell);
    ShowBar(*at->second->bar, InView(cell));
    return true;
}

bool CProgressListCtrl::InView(const QRect& cell) const
{
    return cell.top() >= 0 && cell.top() < viewport()->height();
}

void CProgressListCtrl::ShowBar(CTextProgressCtrl& bar, bool show)
{
    // Only the bars in view sit on the layer: a paint walks every widget
    // beside the one it paints, so bars of rows far out of view would make
    // each paint (and each insert) cost more the longer the list. The others
    // wait, hidden, on the shelf (same window: moving one is cheap).
    QWidget* place = show ? m_barLayer : m_barShelf;
    if (bar.parentWidget() != place) bar.setParent(place);
    bar.setVisible(show);
}

bool CProgressListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const CTextProgressCtrl* bar = index.isValid() && index.column() == kStatusColumn && !index.parent().isValid()
                                           ? ProgressBar(index.row())
                                           : nullptr;
        if (bar && !bar->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), bar->toolTip(), viewport());
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void CProgressListCtrl::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    RepositionProgress();
}

void CProgressListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    m_barLayer->setGeometry(viewport()->rect());
    RepositionProgress();
}

void CProgressListCtrl::moveEvent(QMoveEvent* event)
{
    QTreeWidget::moveEvent(event);
    RepositionProgress();
}

}  // namespace plenk
