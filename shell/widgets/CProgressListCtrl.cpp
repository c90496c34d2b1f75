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
    : QTableWidget(parent), m_barLayer(new QWidget(viewport())), m_barShelf(new QWidget(viewport()))
{
    m_barLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_barLayer->setGeometry(viewport()->rect());
    m_barShelf->hide();
    // A report list: no row numbers, no grid, one line of text a row, one
    // row selected at a time, nothing edited in place.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Dragging a column divider moves the bars with the cells.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { RepositionProgress(); });
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { RepositionProgress(); });
}

CProgressListCtrl::~CProgressListCtrl() { DeleteAllProgress(); }

void CProgressListCtrl::InitQueueColumns()
{
    setColumnCount(2);
    setHorizontalHeaderLabels({QStringLiteral("Files In Queue"), QStringLiteral("Status")});
    setColumnWidth(0, 198);
    setColumnWidth(1, 196);
}

void CProgressListCtrl::InitQueueColumnsHidden()
{
    setColumnCount(3);
    setHorizontalHeaderLabels({QStringLiteral("Files In Queue"), QStringLiteral("Status"), QString()});
    setColumnWidth(0, 198);
    setColumnWidth(1, 196);
    setColumnWidth(2, 0);
}

bool CProgressListCtrl::InsertRow(int row, const QString& text)
{
    if (row < 0 || row > rowCount()) return false;
    insertRow(row);
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    setItem(row, 0, item);
    return true;
}

QString CProgressListCtrl::RowText(int row) const
{
    const QTableWidgetItem* first = item(row, 0);
    return first ? first->text() : QString();
}

void CProgressListCtrl::RemoveAllRows()
{
    DeleteAllProgress();
    setRowCount(0);
}

void CProgressListCtrl::InsertProgress(int row)
{
    if (row < 0 || row >= rowCount()) return;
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
        const QRect cell = visualRect(model()->index(entry.row, entry.column));
        // A cell scrolled up under the header, below the view (or gone) shows no bar.
        if (cell.isValid()) entry.bar->setGeometry(cell);
        ShowBar(*entry.bar, cell.isValid() && InView(cell));
    }
}

bool CProgressListCtrl::PlaceBelowRowAbove(Entries::const_iterator at)
{
    if (at == m_entries.begin() || std::next(at) != m_entries.end()) return false;
    const CProgressEntry& above = *std::prev(at)->second;
    // Every row is as high as the one above (fixed rows); the column comes from the header.
    const int height = above.bar->height();
    const int width = horizontalHeader()->sectionSize(kStatusColumn);
    if (above.row != at->first - 1 || !above.bar->testAttribute(Qt::WA_Resized) || height <= 0 || width <= 0 ||
        horizontalHeader()->isSectionHidden(kStatusColumn))
        return false;
    const QRect cell(horizontalHeader()->sectionViewportPosition(kStatusColumn), above.bar->geometry().bottom() + 1,
                     width, height);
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
        const CTextProgressCtrl* bar =
            index.isValid() && index.column() == kStatusColumn ? ProgressBar(index.row()) : nullptr;
        if (bar && !bar->toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), bar->toolTip(), viewport());
            return true;
        }
    }
    return QTableWidget::viewportEvent(event);
}

void CProgressListCtrl::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    RepositionProgress();
}

void CProgressListCtrl::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    m_barLayer->setGeometry(viewport()->rect());
    RepositionProgress();
}

void CProgressListCtrl::moveEvent(QMoveEvent* event)
{
    QTableWidget::moveEvent(event);
    RepositionProgress();
}

}  // namespace plenk
