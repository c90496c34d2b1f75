/*
 * Shows the scan list with its buttons and detail fields, and passes adding and scanning on to
 * m_model. The list control mirrors the model's rows by position: item N stands for row N, so rows
 * are appended and removed in both together. Results come back through RowsAdded, RowScanned and
 * ScanEnded, which refresh the items, the details and the wait window. ShowDetails is where a row
 * becomes the current one, whether the user picked it or the code did.
 */
#include "tools/scanner/ui/CDlgWatermarkScanner.h"

#include "core/log/Log.h"
#include "core/util/DesktopOpener.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "shell/widgets/WindowPost.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTextEdit>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgWatermarkScanner";
// Both slides are in pixels, not dialog units, because SlideContentPage adds them straight to
// widget geometry.
constexpr int kListSlide = 125;
constexpr int kFieldSlide = 60;

// Bitmap numbers stand in the order normal, pressed, disabled. LoadBitmaps takes the disabled one
// last, after a 0 in its third place.
struct ButtonSpec {
    int id, normal, pressed, disabled;
    QRect place;  // dialog units
};
// The file buttons share their bitmaps with the upload pages: 84-unit slots
// hold them whole, beside a list that leaves them the room.
constexpr ButtonSpec kButtonSpecs[4] = {
    {CDlgWatermarkScanner::kAddFiles, 167, 169, 168, {413, 10, 84, 19}},
    {CDlgWatermarkScanner::kAddFromCd, 170, 172, 171, {413, 32, 84, 19}},
    {CDlgWatermarkScanner::kRemove, 411, 413, 412, {413, 54, 84, 19}},
    {CDlgWatermarkScanner::kOpen, 176, 178, 177, {413, 76, 84, 19}},
};

// Labels and places of the nine details, in the order of kDetailIds.
struct DetailSpec {
    // Position and width belong to the field. Its label ends 2 units before it: a field at x 82
    // has a label from 12 to 80.
    const char* label;
    int x, y, width;
    bool slides;  // moves (and narrows) with the list when the menu opens
};
// The left column stands far enough in for its longest label inside the group.
constexpr DetailSpec kDetailSpecs[9] = {
    {"Confirmed:", 82, 160, 120, false},    {"Recipient Name:", 82, 174, 150, false},
    {"Organization:", 82, 188, 150, false}, {"Data:", 82, 202, 150, false},
    {"Contact ID:", 310, 160, 120, true},   {"Artist:", 310, 174, 120, true},
    {"Title:", 310, 188, 120, true},        {"Created Date:", 310, 202, 120, true},
    {"Watermark ID:", 310, 216, 120, true},
};

const char* const kHeaders[kScanColumnCount] = {
    "", "File Name", "Format", "Recipient Name", "Mark", "", "", "", "", "", "", "", "", "", "", "", ""};
// A width of 0 hides the column. Column 0 has no heading but stays visible, since it carries the
// row's icon.
const int kWidths[kScanColumnCount] = {25, 220, 150, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Runs parallel to kDetailSpecs and kDetailIds, so a change of order must be made in all three.
// Position 3 must stay the recipient data, because the constructor lays the multi-line field over
// that one.
const int kDetailColumns[9] = {kScanConfirmed,     kScanRecipientName, kScanOrganization,
                               kScanRecipientData, kScanContactId,     kScanArtist,
                               kScanTitle,         kScanCreatedDate,   kScanWatermarkId};

void MoveBy(QWidget* widget, int dx, int dWidth)
{
    QRect r = widget->geometry();
    widget->setGeometry(r.x() + dx, r.y(), r.width() + dWidth, r.height());
}

}  // namespace

// The wait window is created without a parent, so Qt will not delete it and the destructor has to.
CDlgWatermarkScanner::CDlgWatermarkScanner(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_model(*this, PostTo(this)),
      m_listCtrl(new CIpListCtrl(this)),
      m_data(new QTextEdit(this)),
      m_wait(new CDlgDownloadChild)
{
    // Turns the dialog into an embedded child of its parent instead of a window of its own.
    setWindowFlags(Qt::Widget);
    setAcceptDrops(true);
    ApplyPlainSkin();
    resize(DialogUnits::ToPixels(502, 278));

    SetControlId(m_listCtrl, kList);
    m_listCtrl->setGeometry(DialogUnits::ToPixels(10, 10, 398, 135));
    for (int i = 0; i < 4; ++i) {
        const ButtonSpec& spec = kButtonSpecs[i];
        m_buttons[i] = new CPlenkCBitmapButton(this);
        SetControlId(m_buttons[i], spec.id);
        m_buttons[i]->LoadBitmaps(spec.normal, spec.pressed, 0, spec.disabled);
        m_buttons[i]->setGeometry(
            DialogUnits::ToPixels(spec.place.x(), spec.place.y(), spec.place.width(), spec.place.height()));
    }
    auto* group = new QGroupBox(this);
    SetControlId(group, 1278);
    group->setGeometry(DialogUnits::ToPixels(10, 150, 425, 120));
    for (int i = 0; i < 9; ++i) {
        const DetailSpec& spec = kDetailSpecs[i];
        auto* label = new QLabel(QString::fromLatin1(spec.label), this);
        label->setGeometry(DialogUnits::ToPixels(spec.x - 70, spec.y + 2, 68, 10));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The labels are not kept in members; SlideContentPage finds the ones to move by this
        // property.
        label->setProperty("slides", spec.slides);
        m_details[i] = new QLineEdit(this);
        SetControlId(m_details[i], kDetailIds[i]);
        m_details[i]->setReadOnly(true);
        m_details[i]->setGeometry(DialogUnits::ToPixels(spec.x, spec.y, spec.width, 12));
    }
    // "Data:" holds several lines: a multi-line field over the single-line one.
    m_data->setReadOnly(true);
    // The field keeps its top at 202 units and grows from 12 to about 52 units high, which ends
    // near 254, inside the group that reaches to 270.
    m_data->setGeometry(m_details[3]->geometry().adjusted(0, 0, 0, DialogUnits::ToPixelsY(40)));
    m_details[3]->hide();
    // The loop gave 1219 to the hidden single-line field. The number passes to the multi-line
    // field here and is cleared on the other, so that just one control answers to it.
    SetControlId(m_data, 1219);
    SetControlId(m_details[3], 0);

    connect(m_buttons[0], &QAbstractButton::clicked, this, &CDlgWatermarkScanner::OnAddFiles);
    connect(m_buttons[1], &QAbstractButton::clicked, this, &CDlgWatermarkScanner::AddFromCd);
    connect(m_buttons[2], &QAbstractButton::clicked, this, &CDlgWatermarkScanner::OnRemoveFile);
    connect(m_buttons[3], &QAbstractButton::clicked, this, &CDlgWatermarkScanner::OnOpenFile);
    connect(m_listCtrl, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnResultSelected(current); });
    OnCtlColor(this);
    // An explicit hide keeps the page from appearing along with its parent; it has to be shown on
    // purpose.
    hide();
}

CDlgWatermarkScanner::~CDlgWatermarkScanner()
{
    // The model calls back into this page, and those calls use m_wait, so the model is stopped
    // before the window is deleted.
    m_model.StopWorker();
    delete m_wait;
}

void CDlgWatermarkScanner::SetDetectorFactory(std::function<std::unique_ptr<WatermarkDetector>()> factory)
{
    m_model.SetDetectorFactory(std::move(factory));
}

// The constructor does not set up the list columns, and this is the one way to InitResultColumns,
// so it has to run before the first rows are added.
void CDlgWatermarkScanner::ClearResults()
{
    for (auto* field : m_details) field->clear();
    m_data->clear();
    InitResultColumns();
    UpdateButtons();
}

void CDlgWatermarkScanner::InitResultColumns()
{
    m_listCtrl->clear();
    m_listCtrl->setColumnCount(kScanColumnCount);
    QStringList headers;
    for (const char* header : kHeaders) headers << QString::fromLatin1(header);
    m_listCtrl->setHeaderLabels(headers);
    for (int column = 0; column < kScanColumnCount; ++column) {
        m_listCtrl->setColumnWidth(column, kWidths[column]);
        // Hidden columns still receive their text in AppendRowItem and UpdateRowItem; they are
        // just not shown.
        m_listCtrl->setColumnHidden(column, kWidths[column] == 0);
        m_listCtrl->SetReadOnlyColumn(column);
    }
    m_listCtrl->setRootIsDecorated(false);
    m_listCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listCtrl->setIconSize(QSize(16, 16));
}

// Remove and Open follow the number of rows, not the selection, so their handlers check for a
// selected row themselves.
void CDlgWatermarkScanner::UpdateButtons()
{
    bool any = m_model.Count() > 0;
    m_buttons[0]->setEnabled(true);
    m_buttons[1]->setEnabled(true);
    m_buttons[2]->setEnabled(any);
    m_buttons[3]->setEnabled(any);
}

// Shifts are relative to the present geometry. Opening narrows the list by 125 pixels and moves
// the buttons left by as much. A right-hand field moves left by 60 and narrows by 60, so its right
// edge moves by 120, while a left-hand field only narrows by 60.
void CDlgWatermarkScanner::SlideContentPage(bool open)
{
    // Without this check a repeated call with the same state would shift everything a second time.
    if (open == m_slid) return;
    int d = open ? -kListSlide : kListSlide;
    int e = open ? -kFieldSlide : kFieldSlide;
    MoveBy(m_listCtrl, 0, d);
    MoveBy(FindControl(this, 1278), 0, d);
    for (auto* button : m_buttons) MoveBy(button, d, 0);
    for (int i = 0; i < 9; ++i) {
        if (kDetailSpecs[i].slides)
            MoveBy(m_details[i], e, e);
        else
            MoveBy(m_details[i], 0, e);
    }
    MoveBy(m_data, 0, e);
    for (auto* label : findChildren<QLabel*>())
        if (label->property("slides").toBool()) MoveBy(label, e, 0);
    m_slid = open;
}

// Does nothing unless a scan is running; showNormal also restores the wait window if it was
// minimised.
void CDlgWatermarkScanner::BringJobToFront()
{
    QWidget* front = m_model.IsScanning() ? static_cast<QWidget*>(m_wait) : nullptr;
    if (!front) return;
    front->showNormal();
    front->raise();
    front->activateWindow();
}

// The window stays up until RowsAdded or ScanEnded hides it.
void CDlgWatermarkScanner::ShowWait(const std::string& text)
{
    m_wait->SetMessageText(text);
    m_wait->show();
    m_wait->raise();
}

void CDlgWatermarkScanner::OnAddFiles()
{
    // The file chooser runs its own event loop, in which this page can be deleted. The pointer
    // then turns null, and the code below must not touch any member.
    const QPointer<CDlgWatermarkScanner> self(this);
    QStringList paths = ChooseFilesToOpen(this, QStringLiteral("Select Media Files To Scan for a watermark ..."),
                                          QStringLiteral("Supported File Types (*.wav *.mp3)"));
    if (!self || paths.isEmpty()) return;
    WriteLogInfo("PLENK Manager: DLGWatermarkScanner: Adding From Files", PLENK_LOCATION(kUnit));
    AddFiles(paths);
}

// Returns before the rows exist; they arrive later through RowsAdded. Without settings there is no
// home folder to pass, and nothing is added.
void CDlgWatermarkScanner::AddFiles(const QStringList& paths)
{
    if (!Settings()) return;
    std::vector<std::string> files;
    for (const QString& path : paths) files.push_back(path.toStdString());
    m_model.AddFiles(Settings()->home_folder, files);
}

// The new rows are already in the model, from first to its end: with first 3 and a count of 5,
// items 3 and 4 are appended. The first row is selected only if the list was empty before, so a
// later add leaves the user's selection alone.
void CDlgWatermarkScanner::RowsAdded(int first, bool wasEmpty, bool overLimit)
{
    for (int row = first; row < m_model.Count(); ++row) AppendRowItem(m_model.List().Row(row));
    if (wasEmpty && m_model.Count() > 0) ShowDetails(0);
    UpdateButtons();
    // Hidden before the message box opens, so that the wait window does not stay up beside it.
    m_wait->hide();
    if (overLimit)
        ShowPlenkMessageBox("Only the first 100 files were added; add the others in a second step.", kButtonsOk,
                            kIconInformation, window());
    emit AddFinished();
}

void CDlgWatermarkScanner::AddFromCd()
{
    WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: Adding Files From CD", PLENK_LOCATION(kUnit));
    if (!m_cdSource || !Settings()) return;
    const int first = m_model.Count();
    const bool added = m_model.AddFromCd(Settings()->home_folder, *m_cdSource);
    // Appended before the result is checked, so that rows the model holds after a false return
    // still get their items and the positions keep matching.
    for (int row = first; row < m_model.Count(); ++row) AppendRowItem(m_model.List().Row(row));
    if (!added) return;
    if (first == 0 && m_model.Count() > 0) ShowDetails(0);
    UpdateButtons();
}

// Constructing the item with the list as parent appends it at the end and gives the list
// ownership. Column 0 gets only the icon for a row that is not current.
void CDlgWatermarkScanner::AppendRowItem(const ScanRow& row)
{
    auto* item = new QTreeWidgetItem(m_listCtrl);
    for (int column = 1; column < kScanColumnCount; ++column)
        item->setText(column, QString::fromStdString(row[static_cast<size_t>(column)]));
    item->setIcon(0, QIcon(SkinBitmap(406)));
}

void CDlgWatermarkScanner::UpdateRowItem(int index, const ScanRow& row)
{
    // Null for an index without an item. The icon is left as it is, so the mark of the current row
    // survives the update.
    QTreeWidgetItem* item = m_listCtrl->topLevelItem(index);
    if (!item) return;
    for (int column = 1; column < kScanColumnCount; ++column)
        item->setText(column, QString::fromStdString(row[static_cast<size_t>(column)]));
}

// The result serves as a row number in the model too, or is -1 when no item is current.
int CDlgWatermarkScanner::SelectedRow() const
{
    QTreeWidgetItem* item = m_listCtrl->currentItem();
    return item ? m_listCtrl->indexOfTopLevelItem(item) : -1;
}

void CDlgWatermarkScanner::OnRemoveFile()
{
    int row = SelectedRow();
    // Refused during an add or a scan, because RowScanned addresses rows by index and a removal
    // would shift them.
    if (row < 0 || !m_model.HasList() || Busy()) return;
    if (!AskMessageBox("Are you sure you want to remove this file?", 1, 1)) return;
    int next = m_model.List().Remove(row);
    // The model row goes first, then its item. takeTopLevelItem hands over ownership, hence the
    // delete.
    delete m_listCtrl->takeTopLevelItem(row);
    if (next >= 0)
        ShowDetails(next);
    else
        ClearDetails();
    UpdateButtons();
}

// Allowed during a scan, unlike removal, since it leaves the list unchanged.
void CDlgWatermarkScanner::OnOpenFile()
{
    int row = SelectedRow();
    if (row < 0 || !m_model.HasList()) return;
    const std::string& path = m_model.List().Row(row)[kScanPath];
    OpenWithDesktop(path);
}

void CDlgWatermarkScanner::ClearDetails()
{
    for (auto* field : m_details) field->clear();
    m_data->clear();
}

// The range check makes ShowDetails(0) harmless on an empty list.
void CDlgWatermarkScanner::ShowDetails(int row)
{
    if (row < 0 || row >= m_model.Count()) return;
    const ScanRow& values = m_model.List().Row(row);
    for (int i = 0; i < 9; ++i)
        m_details[i]->setText(QString::fromStdString(values[static_cast<size_t>(kDetailColumns[i])]));
    m_data->setPlainText(QString::fromStdString(values[kScanRecipientData]));
    // Setting the current item would otherwise signal OnResultSelected, which calls this method
    // again.
    QSignalBlocker quiet(m_listCtrl);
    m_listCtrl->setCurrentItem(m_listCtrl->topLevelItem(row));
    // Goes through all items, so the row marked before loses its mark: 289 for the shown row, 406
    // for the others.
    for (int i = 0; i < m_listCtrl->topLevelItemCount(); ++i)
        m_listCtrl->topLevelItem(i)->setIcon(0, QIcon(SkinBitmap(i == row ? 289 : 406)));
    update();
}

void CDlgWatermarkScanner::OnResultSelected(QTreeWidgetItem* current)
{
    // There is no current item once the list is emptied; the fields are then left to ClearDetails
    // or ClearResults.
    if (current) ShowDetails(m_listCtrl->indexOfTopLevelItem(current));
}

void CDlgWatermarkScanner::OnStartScan()
{
    // Checked before the count, because during a first add the list is still empty and the message
    // below would mislead.
    if (Busy()) return;
    if (m_model.Count() == 0) {
        ShowPlenkMessageBox("No audio tracks added to scanner list.", kButtonsOk, kIconInformation, window());
        return;
    }
    m_model.StartScan(SettingsSnapshot());
}

void CDlgWatermarkScanner::RowScanned(int index)
{
    // Refreshes the list item alone; the detail fields wait for ScanEnded.
    if (index < m_model.Count()) UpdateRowItem(index, m_model.List().Row(index));
}

void CDlgWatermarkScanner::ScanEnded()
{
    m_wait->hide();
    // Reads row 0 again, so the fields show its scanned values, and moves the selection there.
    ShowDetails(0);
    emit ScanFinished();
}

// Accepts a drag with any URLs; dropEvent then picks out the local files and ignores a drop that
// has none.
void CDlgWatermarkScanner::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDlgWatermarkScanner::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    WriteLogInfo("PLENK Manager: DLGWatermarkScanner: Adding From Files", PLENK_LOCATION(kUnit));
    AddFiles(paths);
    event->acceptProposedAction();
}

}  // namespace plenk
