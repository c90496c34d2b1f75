/*
 * Shows the burn list, the drives and the free time, and turns clicks, drops and drags into calls
 * on the page model. The model's news comes back through ShowWait, HideWait and PageChanged, which
 * queue their work for this window because the model also has workers; Refresh then redraws the
 * page from one snapshot. Row numbers in the list are passed to the model as they are, so list and
 * model must keep the same order. StartBurn takes a prepared job from the model, runs the progress
 * window modally and hands its result back.
 */
#include "tools/burn/ui/CDlgBurn.h"

#include "core/log/Log.h"
#include "core/util/DesktopOpener.h"
#include "platform/process/ProgramFolder.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/PostQueued.h"
#include "tools/burn/ui/CDlgBurnProgress.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>

namespace plenk {
namespace {

constexpr int kWidthUnits = 502;
constexpr int kHeightUnits = 251;
constexpr char kUnit[] = "DlgBurn";
constexpr char kAddingFromFiles[] = "PLENK Manager: CDlgBurn: Adding From Files";

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The model holds on to the message boxes and to this page as its view, so m_messages has to stay
// declared before m_model: it is then built first and destroyed last.
CDlgBurn::CDlgBurn(QWidget* parent) : CDialogSK(kTemplateId, parent), m_model(m_messages, *this)
{
    // A dialog is a top-level window by default; this flag makes it an ordinary child that sits
    // inside its parent.
    setWindowFlags(Qt::Widget);
    UseDialogFont();
    resize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    CreateControls();
    ApplyPlainSkin();
    OnCtlColor(this);
    setAcceptDrops(true);
    // The home folder comes later, through SetSettings or SetFolders. Refresh needs the controls,
    // so it runs after CreateControls.
    m_model.SetFolders(std::string(), platform::ProgramFolder());
    Refresh();
    hide();
}

CDlgBurn::~CDlgBurn()
{
    // No event loop here: a question a worker still asks is answered "no",
    // and the model ends and joins its workers.
    m_messages.Close();
    m_model.StopWorkers();
}

// Returns once no worker runs and its last news is on the page. Events are handled in turns of at
// most 20 ms, so the end of the worker is noticed soon.
void CDlgBurn::WaitForWorkers()
{
    // A worker may be waiting for one of its questions: keep the boxes answerable.
    const NestedLoop nested({}, NestedLoop::Runs::OnTheCallersLevel);
    while (m_model.WorkerRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_model.WaitForWorkers();
    // A worker may have queued a last PageChanged or HideWait just before it ended. Delivering
    // these now means the caller finds the list up to date.
    QCoreApplication::sendPostedEvents(this);
}

// Null settings reach the base class but leave the model's folders as they were.
void CDlgBurn::SetSettings(AgentSettings* settings)
{
    MainWindowPage::SetSettings(settings);
    if (settings) m_model.SetFolders(settings->home_folder, platform::ProgramFolder());
}

void CDlgBurn::SetFolders(const std::string& homeFolder, const std::string& libraryFolder)
{
    m_model.SetFolders(homeFolder, libraryFolder);
}

void CDlgBurn::CreateControls()
{
    PlaceControl(new QLabel(QStringLiteral("CD Drive:"), this), 0, 7, 9, 35, 9);
    m_drives = PlaceControl(new QComboBox(this), kDriveList, 45, 7, 353, 12);
    // Qt emits activated for a choice by the user, not for the index that Refresh sets.
    connect(m_drives, &QComboBox::activated, this, [this](int entry) { OnSelectDrive(entry); });
    m_list = PlaceControl(new CIpListCtrl(this), kBurnList, 7, 25, 391, 215);
    // Item views get their mouse events on the viewport; a filter on the list itself would miss
    // the drags.
    m_list->viewport()->installEventFilter(this);
    SetupListColumns();

    // Hidden widgets mark where the buttons go, 23 units apart from 25 down: the third place,
    // Open, is at 25 + 23 * 2 = 71. The order here must match the place numbers given to the
    // button helper below.
    const int placeIds[] = {kAddFromCdPlace, kAddFilesPlace, kOpenPlace, kRemovePlace, kRemoveAllPlace};
    std::vector<QWidget*> places;
    for (int i = 0; i < 5; ++i) {
        places.push_back(PlaceControl(new QWidget(this), placeIds[i], 413, 25 + 23 * i, 84, 19));
        places.back()->hide();
    }
    const auto button = [&](int id, int place, int normal, int pressed, int disabled) {
        auto* b = new CPlenkCBitmapButton(this);
        SetControlId(b, id);
        b->LoadBitmaps(normal, pressed, 0, disabled);
        b->setGeometry(places[std::size_t(place)]->geometry());
        return b;
    };
    // Adding from a CD stays hidden and disabled.
    m_addFromCd = button(kAddFromCd, 0, 170, 172, 171);
    m_addFromCd->setEnabled(false);
    m_addFromCd->hide();
    m_addFiles = button(kAddFiles, 1, 167, 169, 168);
    m_open = button(kOpen, 2, 319, 321, 320);
    m_remove = button(kRemove, 3, 411, 413, 412);
    m_removeAll = button(kRemoveAll, 4, 414, 416, 415);
    connect(m_addFiles, &QAbstractButton::clicked, this, &CDlgBurn::OnAddFiles);
    connect(m_open, &QAbstractButton::clicked, this, &CDlgBurn::OnOpenTrack);
    connect(m_remove, &QAbstractButton::clicked, this, &CDlgBurn::OnRemoveTrack);
    connect(m_removeAll, &QAbstractButton::clicked, this, &CDlgBurn::OnRemoveAll);

    QLabel* availableStatic =
        PlaceControl(new QLabel(QStringLiteral("Available Space"), this), kAvailableStatic, 413, 200, 80, 9);
    m_available = PlaceControl(new QLabel(QStringLiteral("00:00"), this), kAvailable, 413, 212, 80, 12);
    QFont bold = m_available->font();
    bold.setWeight(QFont::Bold);
    m_available->setFont(bold);

    // SlidePage changes the width of the first group and the position of the second. A control
    // right of the list that is in neither would be left behind when the menu opens.
    m_widened = {m_list, m_drives};
    m_shifted = {m_addFromCd, places[0], m_addFiles,  places[1], m_open,      places[2],
                 m_remove,    places[3], m_removeAll, places[4], m_available, availableStatic};
}

// Four columns are visible; the fifth, kBurnFile, is hidden and carries the path that OnOpenTrack
// opens.
void CDlgBurn::SetupListColumns()
{
    m_list->setColumnCount(5);
    m_list->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Title"), QStringLiteral("Artist"),
                             QStringLiteral("Size"), QString()});
    const int widths[] = {212, 150, 150, 80};
    for (int column = 0; column < 4; ++column) m_list->setColumnWidth(column, widths[column]);
    m_list->setColumnHidden(kBurnFile, true);
    for (int column = 0; column < 5; ++column) m_list->SetReadOnlyColumn(column);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->header()->setSectionsMovable(true);
    // Sorting would break the match between list rows and model rows, and removing or moving would
    // then hit another track.
    m_list->setSortingEnabled(false);
}

// --- The model's news --------------------------------------------------------

void CDlgBurn::ShowWait(const std::string& text)
{
    PostQueued(this, [this, text] {
        if (!m_wait) {
            m_wait = std::make_unique<CDlgDownloadChild>();
            if (!m_wait->Create()) {
                m_wait.reset();
                return;
            }
        }
        m_wait->SetMessageText(text);
        m_wait->show();
    });
}

void CDlgBurn::HideWait()
{
    PostQueued(this, [this] {
        if (m_wait) m_wait->hide();
    });
}

void CDlgBurn::PageChanged()
{
    PostQueued(this, [this] { Refresh(); });
}

// Rebuilds the rows from a snapshot, so it can be called after any change without knowing what
// changed. It touches widgets and belongs on the window's thread; workers get here through
// PageChanged.
void CDlgBurn::Refresh()
{
    const BurnPageModel::State state = m_model.Snapshot();
    // While set, OnSelectDrive ignores calls, so filling the drive box cannot be taken for a
    // choice and lead back into Refresh.
    m_refreshing = true;
    // The mark and the old row count must be read before clear(), which drops both.
    const int marked = MarkedRow();
    const int oldCount = m_list->topLevelItemCount();
    m_list->clear();
    for (const BurnRow& row : state.rows) {
        auto* item = new QTreeWidgetItem(
            {Text(row.chosenPath), Text(row.title), Text(row.artist), Text(row.durationText), Text(row.burnPath)});
        m_list->addTopLevelItem(item);
    }
    const int count = m_list->topLevelItemCount();
    // New rows put the mark on the first row, as an add does; otherwise it stays.
    const int mark = count > oldCount || marked < 0 ? 0 : std::min(marked, count - 1);
    // The mark is a position, not a track. With three rows and the last marked (2), removing it
    // leaves two rows and min(2, 1) = 1 marks the new last one; growing from two rows to three
    // marks row 0. An empty list gets no mark.
    if (count > 0) m_list->setCurrentItem(m_list->topLevelItem(mark));
    // The entries are filled again when their number differs. The selection is set after that,
    // because clear() loses it.
    if (m_drives->count() != int(state.drives.size())) {
        m_drives->clear();
        for (const std::string& drive : state.drives) m_drives->addItem(Text(drive));
    }
    if (state.selectedEntry >= 0) m_drives->setCurrentIndex(state.selectedEntry);
    m_available->setText(Text(state.availableText));
    m_open->setEnabled(state.buttons.open);
    m_remove->setEnabled(state.buttons.remove);
    m_removeAll->setEnabled(state.buttons.removeAll);
    m_refreshing = false;
    update();
}

// Gives -1 when no row is current, which the commands take as nothing to do.
int CDlgBurn::MarkedRow() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    return item ? m_list->indexOfTopLevelItem(item) : -1;
}

// --- Calls from the main window ----------------------------------------------

void CDlgBurn::ResetPage()
{
    m_model.ResetPage();
    Refresh();
}

void CDlgBurn::SlidePage(bool menuOpen)
{
    // The step is added to the current geometry, so a repeated call with the same state would move
    // the controls twice.
    if (menuOpen == m_menuOpen) return;
    m_menuOpen = menuOpen;
    // Opening gives -125 pixels: the list and the drive box lose 125 in width and the rest moves
    // 125 to the left. Closing adds the same 125 back.
    const int step = menuOpen ? -kSlidePixels : kSlidePixels;
    for (QWidget* control : m_widened) {
        const QRect r = control->geometry();
        control->setGeometry(r.x(), r.y(), r.width() + step, r.height());
    }
    for (QWidget* control : m_shifted) control->move(control->x() + step, control->y());
}

// Blocks until the progress window has ended. No job from PrepareBurn means no burn, but the page
// is still refreshed, as preparing may have changed what it shows.
void CDlgBurn::StartBurn(CSystemTray* tray)
{
    const std::optional<BurnJob> job = m_model.PrepareBurn();
    Refresh();
    if (!job) return;
    CDlgBurnProgress window(job->folders, this);
    window.SetTray(tray);
    // The window lives on this stack frame, so the pointer is valid during Run alone and is
    // cleared before the window goes. m_burning is set and reset around the same call and guards
    // BringJobToFront.
    m_progressWindow = &window;
    m_burning = true;
    const int result = window.Run(job->tracks, job->drive);
    m_burning = false;
    m_progressWindow = nullptr;
    // 1 tells the model that the burn went through, 0 that it did not.
    m_model.BurnEnded(result);
    Refresh();
}

void CDlgBurn::BringJobToFront()
{
    if (m_burning) BringToFront(m_progressWindow);
}

// --- Commands ------------------------------------------------------------------

void CDlgBurn::OnAddFiles()
{
    WriteLogInfo(kAddingFromFiles, PLENK_LOCATION(kUnit));
    // The file dialog runs its own event loop, in which this page can be deleted. The guarded
    // pointer is then null and no member may be touched.
    const QPointer<CDlgBurn> self(this);
    const QStringList chosen = ChooseFilesToOpen(this, QStringLiteral("Select Media Files To Burn to a CD ..."),
                                                 QStringLiteral("Supported File Types (*.wav *.mp3 *.wma)"));
    if (!self) return;
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    AddFiles(paths);
}

void CDlgBurn::AddFiles(const std::vector<std::string>& paths) { m_model.AddFiles(paths); }

// Accepts a drag as soon as it carries URLs; which of them are usable is sorted out at the drop.
void CDlgBurn::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDlgBurn::dropEvent(QDropEvent* event)
{
    // URLs that are not local files are skipped. Extensions are not checked here: the local paths
    // all go to the model, in the order of the drop.
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        WriteLogInfo(kAddingFromFiles, PLENK_LOCATION(kUnit));
        paths.push_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    AddFiles(paths);
}

void CDlgBurn::OnOpenTrack()
{
    const int row = MarkedRow();
    if (row < 0) return;
    // Opens the burn path from the hidden column, which can differ from the chosen path shown in
    // the first one.
    const std::string path = m_list->topLevelItem(row)->text(kBurnFile).toStdString();
    OpenWithDesktop(path);
}

void CDlgBurn::OnRemoveTrack()
{
    const int row = MarkedRow();
    // A worker may be changing the rows, so removal is not offered while one runs. The same holds
    // for OnRemoveAll.
    if (row < 0 || m_model.WorkerRunning()) return;
    if (!AskMessageBox("Are you sure you want to remove this file\nfrom your burn list?", kButtonsYesNo, kIconQuestion))
        return;
    m_model.RemoveRow(row);
    Refresh();
}

void CDlgBurn::OnRemoveAll()
{
    if (m_model.WorkerRunning()) return;
    if (!AskMessageBox("Are you sure you want to remove all files\nfrom your burn list?", kButtonsYesNo, kIconQuestion))
        return;
    m_model.RemoveAll();
    Refresh();
}

void CDlgBurn::OnSelectDrive(int entry)
{
    if (m_refreshing) return;
    m_model.SelectDrive(entry);
    Refresh();
}

// --- Reordering by drag -----------------------------------------------------------

bool CDlgBurn::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the event, so the list never sees the moves of a running drag.
    if (watched == m_list->viewport() && OnListMouse(event)) return true;
    return CDialogSK::eventFilter(watched, event);
}

// Follows one drag over three events: the press notes the row and the point, moves past the drag
// distance start the drag, and the release drops the row. It returns true for events the list must
// not handle itself.
bool CDlgBurn::OnListMouse(QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mouse->position().toPoint();
    if (type == QEvent::MouseButtonPress) {
        if (mouse->button() != Qt::LeftButton) return false;
        QTreeWidgetItem* item = m_list->itemAt(point);
        // A press on empty space gives -1, and the moves after it are ignored.
        m_dragRow = item ? m_list->indexOfTopLevelItem(item) : -1;
        m_pressPoint = point;
        m_dragging = false;
        // The list still gets the press, so it marks the row as usual.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (!(mouse->buttons() & Qt::LeftButton) || m_dragRow < 0) return false;
        // Small movements still count as a click: with a drag distance of 10, moving 4 across and
        // 5 down makes 9 and starts nothing.
        if (!m_dragging && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) return false;
        m_dragging = true;
        m_list->setCursor(Qt::DragMoveCursor);
        // Near the first or last visible row the list scrolls one row.
        QScrollBar* bar = m_list->verticalScrollBar();
        QTreeWidgetItem* under = m_list->itemAt(point);
        // The scrolling hangs on mouse moves, one row for each, so it pauses while the mouse is
        // held still. The index checks stop it at the first and last row.
        if (under && under == m_list->itemAt(QPoint(0, 1)) && m_list->indexOfTopLevelItem(under) > 0)
            bar->setValue(bar->value() - 1);
        else if (under && under == m_list->itemAt(QPoint(0, m_list->viewport()->height() - 2)) &&
                 m_list->indexOfTopLevelItem(under) < m_list->topLevelItemCount() - 1)
            bar->setValue(bar->value() + 1);
        return true;
    }
    if (mouse->button() != Qt::LeftButton || !m_dragging) {
        m_dragRow = -1;
        return false;
    }
    m_dragging = false;
    m_list->unsetCursor();
    // The row found 10 pixels below the drop point, else the end of the list.
    QTreeWidgetItem* target = m_list->itemAt(QPoint(0, point.y() + 10));
    // The 10 pixels make a drop in a row's lower part count for the next row. With rows 20 high
    // and the list at its top, a drop at 35 looks at 45 and gives row 2, while one at 25 looks at
    // 35 and gives row 1. Below the last of five rows the result is 5.
    const int dropRow = target ? m_list->indexOfTopLevelItem(target) : m_list->topLevelItemCount();
    // Both numbers count the rows as they stand before the move.
    m_model.MoveRow(m_dragRow, dropRow);
    m_dragRow = -1;
    Refresh();
    return true;
}

}  // namespace plenk
