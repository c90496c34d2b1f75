/*
 * Builds and runs the upload page: a list of file records, buttons to add, remove and open them, a
 * size total and the resumption of accelerated uploads that were cut short. Chosen and dropped
 * files go through AddFiles to a worker, CD tracks through RunCdAdd to AddCdRow. m_model holds
 * every record in full while m_list shows its first columns, and the row index is the only link
 * between them, so both must gain and lose rows together. InitForSession has to run before files
 * are added, because it creates the pop-ups and clears what the last session left. m_selecting
 * marks selection changes made by the code itself, so that the list's signal does not start them
 * again.
 */
#include "upload/files/ui/CDlgUploadPage.h"

#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "platform/process/ProgramFolder.h"
#include "shell/widgets/CDlgImportFile.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "upload/files/AddFilesWorker.h"
#include "upload/files/OpenUploadFile.h"
#include "upload/files/UploadFileTypes.h"
#include "upload/files/qa/QAProbeTester.h"
#include "upload/files/qa/VideoQualityGate.h"
#include "upload/files/qa/ui/CWaitProgressDlg.h"
#include "upload/files/ui/PageAddFilesUi.h"
#include "upload/files/ui/PageVideoQAHost.h"
#include "upload/transfer/CDlgUploadASPERAProgress.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace plenk {

namespace {

// Position and size are in dialog units and become pixels in Placed; the shift constants below are
// already pixels.
constexpr int kButtonX = 412;
constexpr int kButtonSlot[2] = {84, 19};
// Pixels the organisation controls give up when the panel slides.
constexpr int kComboShift = 65;
// Together with kComboShift this makes the full slide: the combo moves 65 pixels and loses 60 in
// width, so its right edge travels 125, as far as the buttons do.
constexpr int kHeaderShrink = 60;

// Headings and widths are read by the same column index in SetupFileList, so a change to one array
// needs the matching change in the other.
const char* const kVisibleHeadings[kVisibleRecordColumns] = {"", "Name", "Format", "Size", "Origin"};
constexpr int kVisibleWidths[kVisibleRecordColumns] = {25, 220, 150, 100, 100};

// "*.wav;*.mp3;" as the file dialog writes a pattern list: "*.wav *.mp3".
QString FileDialogPatterns(const std::string& patterns)
{
    // The closing semicolon of a pattern list turns into a trailing space, which trimmed() then
    // removes.
    QString text = QString::fromStdString(patterns).replace(QLatin1Char(';'), QLatin1Char(' '));
    return text.trimmed();
}

// Returns the control it was given, so that the constructor can create, number and place each
// control inside its initialiser list. The rectangle is in dialog units.
template <class T>
T* Placed(T* control, int id, int x, int y, int width, int height)
{
    SetControlId(control, id);
    control->setGeometry(DialogUnits::ToPixels(x, y, width, height));
    return control;
}

void MoveBy(QWidget* control, int dx) { control->move(control->x() + dx, control->y()); }
void WidenBy(QWidget* control, int dw) { control->resize(control->width() + dw, control->height()); }

}  // namespace

// The controls are children of the page, so Qt deletes them with it and the raw member pointers
// need no clean-up. m_idEdit and m_releaseEditA share one rectangle, as m_releaseEditB and the
// combo nearly do; visibility decides which one the user sees.
CDlgUploadPage::CDlgUploadPage(UploadPageKind kind, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_model(kind),
      m_list(Placed(new CIpListCtrl(this), kFileList, 7, 25, 399, 220)),
      m_totalLabel(Placed(new QLabel(QStringLiteral("Total Upload Size:"), this), kTotalLabel, 412, 219, 84, 10)),
      m_total(Placed(new QLabel(this), kTotal, 412, 233, 84, 10)),
      m_idLabel(Placed(new QLabel(QStringLiteral("Release Artist:"), this), kIdLabel, 14, 11, 50, 10)),
      m_organizationLabel(
          Placed(new QLabel(QStringLiteral("Release Album:"), this), kOrganizationLabel, 217, 11, 58, 10)),
      m_idEdit(Placed(new QLineEdit(this), kIdEdit, 65, 9, 135, 12)),
      m_releaseEditA(Placed(new QLineEdit(this), kReleaseEditA, 65, 9, 135, 12)),
      m_releaseEditB(Placed(new QLineEdit(this), kReleaseEditB, 275, 10, 130, 12)),
      m_organizations(Placed(new QComboBox(this), kOrganizationCombo, 276, 9, 130, 12))
{
    // Turns the dialog into an embedded child widget; with dialog flags it would open as a window
    // of its own.
    setWindowFlags(Qt::Widget);
    ApplyPlainSkin();
    m_releaseEditA->hide();
    m_releaseEditB->hide();
    m_organizations->resize(m_organizations->width(), m_organizations->sizeHint().height());

    // The arguments are the id, the vertical position, then the normal, pressed and disabled
    // bitmaps. kEditInfo gets no connection below, because this class has no handler for it.
    MakeButton(kAddFiles, 32, 167, 169, 168);
    MakeButton(kAddFromCd, 52, 170, 172, 171);
    MakeButton(kRemove, 79, 411, 413, 412);
    MakeButton(kRemoveAll, 99, 414, 416, 415);
    MakeButton(kOpen, 120, 319, 321, 320);
    MakeButton(kEditInfo, 141, 179, 181, 180);
    connect(Button(kAddFiles), &QAbstractButton::clicked, this, &CDlgUploadPage::OnAddFiles);
    connect(Button(kAddFromCd), &QAbstractButton::clicked, this, &CDlgUploadPage::OnAddFromCD);
    connect(Button(kRemove), &QAbstractButton::clicked, this, &CDlgUploadPage::OnRemoveFile);
    connect(Button(kRemoveAll), &QAbstractButton::clicked, this, &CDlgUploadPage::OnRemoveAllFiles);
    connect(Button(kOpen), &QAbstractButton::clicked, this, &CDlgUploadPage::OnOpenFile);

    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->header()->setSectionsMovable(true);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnCurrentItemChanged(current); });
    SetupFileList();

    // Focus changes of the ID edit reach OnIdFocus through eventFilter, which is what clears and
    // restores its placeholder.
    m_idEdit->installEventFilter(this);
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        if (m_importPopup) m_importPopup->hide();
    });
    m_total->setText(QStringLiteral("0 MB"));
    QFont bold = m_total->font();
    bold.setWeight(QFont::Bold);
    m_total->setFont(bold);
    setAcceptDrops(true);
    m_checkerFolder = platform::ProgramFolder();
    // The host must exist before the check that is built on it, and both before AddFiles hands the
    // check to a worker.
    m_videoQAHost = std::make_unique<PageVideoQAHost>(*this);
    m_videoCheck = std::make_unique<VideoQualityGate>(*m_videoQAHost);
    m_addFilesUi = std::make_unique<PageAddFilesUi>(*this);
    m_noCdDrive = std::make_unique<NoCdDrive>();
    OnCtlColor(this);
    EnableRowButtons();
    hide();
}

CDlgUploadPage::~CDlgUploadPage()
{
    // A worker waiting for this page gets its answers at once, then ends.
    m_addFilesUi->Close();
    // Both closes come before the reset: a worker still waiting for an answer from this thread
    // could not end otherwise. The worker was handed m_addFilesUi and m_videoCheck, so it has to
    // go while they still exist.
    m_videoQAHost->Close();
    m_addFilesWorker.reset();
}

// Read only when InitForSession creates the quality pop-up. That happens once, so a factory set
// after the first session set-up changes nothing.
void CDlgUploadPage::SetQualityTesterFactory(QualityTesterFactory makeTester) { m_makeTester = std::move(makeTester); }

void CDlgUploadPage::SetCheckerFolder(const std::string& folder)
{
    // A running batch keeps its folder; the next batch takes this one.
    m_checkerFolder = folder;
}

void CDlgUploadPage::OnAddFiles()
{
    const QString filter =
        QStringLiteral(
            "All Supported Files (%1);;Audio Files (%2);;Document Files (%3);;Image Files (%4);;Video Files (%5)")
            .arg(FileDialogPatterns(AllSupportedPatterns()), FileDialogPatterns(kAudioPatterns),
                 FileDialogPatterns(kDocumentPatterns), FileDialogPatterns(kImagePatterns),
                 FileDialogPatterns(kVideoPatterns));
    // The file dialog runs its own event loop, and the page can be destroyed while it is open. The
    // guarded pointer then turns null and the function leaves without touching a member.
    const QPointer<CDlgUploadPage> self(this);
    const QStringList chosen = ChooseFilesToOpen(this, QStringLiteral("Select Media Files To Upload ..."), filter);
    if (!self) return;
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    AddFiles(paths);
}

// Accepts any drag that carries URLs; dropEvent sorts out the local files. A drop of web links
// alone yields an empty list, which AddFiles ignores.
void CDlgUploadPage::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDlgUploadPage::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    AddFiles(paths);
}

void CDlgUploadPage::AddFiles(const std::vector<std::string>& paths)
{
    if (paths.empty()) return;
    // A running worker is kept even when the checker folder has changed, so new paths join its
    // batch. Suppose folder A is in use and B is set meanwhile: files added now are still checked
    // with A, and the first AddFiles after the worker is idle builds a new one with B.
    if (!m_addFilesWorker || (!m_addFilesWorker->Running() && m_addFilesWorker->CheckerFolder() != m_checkerFolder))
        m_addFilesWorker =
            std::make_unique<AddFilesWorker>(m_model.Kind(), *m_addFilesUi, *m_videoCheck, m_checkerFolder);
    m_addFilesWorker->Add(paths, "FILE", SettingsSnapshot());
}

bool CDlgUploadPage::AddingFiles() const { return m_addFilesWorker && m_addFilesWorker->Running(); }

void CDlgUploadPage::WaitForAddedFiles()
{
    // The worker's calls run on this thread: keep serving them until it ends.
    const NestedLoop nested({}, NestedLoop::Runs::OnTheCallersLevel);
    while (AddingFiles()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Calls the worker queued just before it stopped may still be waiting when the loop ends, so
    // one more pass delivers them.
    QCoreApplication::processEvents();
}

void CDlgUploadPage::OnAddFromCD()
{
    CdRipSource& source = m_cdSource ? *m_cdSource : static_cast<CdRipSource&>(*m_noCdDrive);
    RunCdAdd(m_model.Kind(), source, Settings() ? Settings()->home_folder : std::string(), *this);
}

DiscEditTexts CDlgUploadPage::DiscEdits() const
{
    return {m_releaseEditA->text().toStdString(), m_releaseEditB->text().toStdString()};
}

void CDlgUploadPage::SetDiscEdits(const DiscEditTexts& texts)
{
    m_releaseEditA->setText(QString::fromStdString(texts.artist));
    m_releaseEditB->setText(QString::fromStdString(texts.title));
}

// The total is renewed after each track, not once at the end, so that the maximum size is noticed
// while the tracks are still coming in.
void CDlgUploadPage::AddCdRow(std::vector<std::string> texts)
{
    AddRow(std::move(texts));
    UpdateTotalSize();
}

void CDlgUploadPage::StopAtRowLimit()
{
    SetAddButtonsEnabled(false);
    ShowMaximumNotice();
}

void CDlgUploadPage::ShowImportText(const std::string& text)
{
    if (!m_importPopup) return;
    // A notice shown earlier may still have its timer running, and its timeout would hide this new
    // text.
    m_noticeTimer.stop();
    m_importPopup->SetMessageText(text);
    m_importPopup->show();
}

void CDlgUploadPage::HideImportText()
{
    // While the timer runs the pop-up is showing the maximum notice, which must stay readable; the
    // timeout hides it instead. This is why FinishAddBatch can call here right after a notice was
    // raised.
    if (m_importPopup && !m_noticeTimer.isActive()) m_importPopup->hide();
}

// Does nothing before the first InitForSession, when there is no pop-up yet. A second notice
// restarts the timer and so gets its full three seconds.
void CDlgUploadPage::ShowMaximumNotice()
{
    if (!m_importPopup) return;
    m_importPopup->SetMessageText("You have reached the maximum allowed upload size!");
    m_importPopup->show();
    m_importPopup->raise();
    // The notice hides itself later; nothing waits for it.
    m_noticeTimer.start(kNoticeMilliseconds);
}

// Ends a batch by settling the selection. A release page keeps the row the user had marked, or
// takes row 0 if none was. Another page jumps to row 0 only while the model still has that
// pending; otherwise just the icons are redrawn and the selection stays.
void CDlgUploadPage::FinishAddBatch()
{
    if (m_model.RowCount() > 0) {
        if (m_model.Kind() == UploadPageKind::Release) {
            QTreeWidgetItem* marked = m_list->currentItem();
            SelectRow(marked ? m_list->indexOfTopLevelItem(marked) : 0);
        } else if (m_model.SelectFirstRowPending()) {
            SelectRow(0);
        } else {
            ShowRowImages();
        }
    }
    EnableRowButtons();
    HideImportText();
}

// Recording the button in m_buttons is what lets Button find it by id and SlidePanel move it with
// the others.
CPlenkCBitmapButton* CDlgUploadPage::MakeButton(int id, int placeholderY, int normal, int pressed, int disabled)
{
    auto* button = Placed(new CPlenkCBitmapButton(this), id, kButtonX, placeholderY, kButtonSlot[0], kButtonSlot[1]);
    button->LoadBitmaps(normal, pressed, 0, disabled);
    m_buttons.push_back(button);
    return button;
}

// Gives null for an id that MakeButton never made. Callers in this file use the result unchecked,
// so a new id needs its button created in the constructor first.
CPlenkCBitmapButton* CDlgUploadPage::Button(int id) const
{
    for (CPlenkCBitmapButton* button : m_buttons)
        if (ControlId(button) == id) return button;
    return nullptr;
}

void CDlgUploadPage::SetupFileList()
{
    m_list->clear();
    m_list->setColumnCount(kVisibleRecordColumns);
    QStringList headings;
    for (const char* heading : kVisibleHeadings) headings << QString::fromLatin1(heading);
    m_list->setHeaderLabels(headings);
    for (int column = 0; column < kVisibleRecordColumns; ++column) {
        m_list->setColumnWidth(column, kVisibleWidths[column]);
        m_list->SetReadOnlyColumn(column);
    }
    m_list->setIconSize(QSize(16, 16));
}

// Returns the page to an empty state for a new log-in, while the pop-ups are made once and kept
// for later sessions. Organisations have to be added after this call, since it empties both the
// combo and the model's list.
void CDlgUploadPage::InitForSession()
{
    EnableRowButtons();
    SetupFileList();
    m_model.RemoveAllRows();
    m_model.ClearOrganizations();
    m_incomplete.Clear();
    m_releaseEditA->setEnabled(false);
    m_releaseEditA->hide();
    // The order page keeps its second edit visible (disabled) under the combo.
    m_releaseEditB->setEnabled(false);
    m_releaseEditB->setVisible(m_model.Kind() == UploadPageKind::Order);
    m_releaseEditB->clear();

    // Without settings a default-constructed AgentSettings decides the label, the placeholder and
    // whether the field is shown.
    m_idField = IdFieldFor(m_model.Kind(), Settings() ? *Settings() : AgentSettings{});
    m_idLabel->setText(QString::fromStdString(m_idField.label));
    // The placeholder is put in as ordinary text, so code reading the edit must tell it from a
    // typed ID, as OnIdFocus does with IsIdPlaceholder.
    m_idEdit->setText(QString::fromStdString(m_idField.placeholder));
    m_idLabel->setEnabled(m_idField.enabled);
    m_idEdit->setEnabled(m_idField.enabled);
    m_idLabel->setVisible(m_idField.shown);
    m_idEdit->setVisible(m_idField.shown);

    m_organizations->setEnabled(true);
    m_organizations->show();
    m_organizations->clear();
    m_organizationLabel->setText(QStringLiteral("Organization:"));
    m_organizationLabel->show();

    if (!m_importPopup) {
        m_importPopup = std::make_unique<CDlgImportFile>();
        m_importPopup->Create();
        m_importPopup->hide();
    }
    if (!m_qaPopup) {
        // The checker folder is read at this moment; a later SetCheckerFolder reaches new add
        // batches but not this pop-up.
        m_qaPopup =
            std::make_unique<CWaitProgressDlg>(m_makeTester ? m_makeTester : QAProbeTesterFactory(m_checkerFolder));
        m_qaPopup->Create();
        m_qaPopup->hide();
    }
    m_total->setText(QStringLiteral("0 MB"));
    // The last session may have switched adding off at a limit, and the emptied page has to accept
    // files again.
    m_model.SetAddEnabled(true);
    ApplyAddEnabled();
}

void CDlgUploadPage::AddOrganization(int index, const std::string& name, int contactListId)
{
    // The combo gets an entry only if the model took the organisation. SelectedContactListId looks
    // up the id by combo position, so a refused one must not shift the entries behind it.
    if (!m_model.AddOrganization(index, name, contactListId)) return;
    m_organizations->addItem(QString::fromStdString(name));
    m_organizations->setCurrentIndex(0);
}

int CDlgUploadPage::SelectedContactListId() const { return m_model.ContactListIdAt(m_organizations->currentIndex()); }

void CDlgUploadPage::SlidePanel(bool open)
{
    // The shift is negative when the menu opens, positive when it closes, and 0 when the panel is
    // already in that position. At -125 the list loses 125 pixels in width and the buttons move
    // left by 125, while the organisation label moves 60 and the ID edit gets 60 narrower, which
    // keeps the header row from overlapping.
    const int shift = m_model.SlidePanel(open);
    if (shift == 0) return;
    const int sign = shift < 0 ? -1 : 1;
    // Painting is held back so that the many moves appear as one step.
    setUpdatesEnabled(false);
    WidenBy(m_list, shift);
    for (CPlenkCBitmapButton* button : m_buttons) MoveBy(button, shift);
    MoveBy(m_totalLabel, shift);
    MoveBy(m_total, shift);
    MoveBy(m_organizationLabel, sign * kHeaderShrink);
    MoveBy(m_organizations, sign * kComboShift);
    WidenBy(m_organizations, sign * kHeaderShrink);
    WidenBy(m_idEdit, sign * kHeaderShrink);
    WidenBy(m_releaseEditA, shift);
    WidenBy(m_releaseEditB, shift);
    setUpdatesEnabled(true);
}

// The icons follow the model's current row, not the widget's selection, so SetCurrentRow has to
// come before this call.
void CDlgUploadPage::ShowRowImages()
{
    const QIcon current(SkinBitmap(skin::kRowCurrent));
    const QIcon other(SkinBitmap(skin::kRowOther));
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        m_list->topLevelItem(row)->setIcon(0, row == m_model.CurrentRow() ? current : other);
}

// Makes a row current in the model first, then in the list. A row outside the list, including -1,
// leaves both unchanged.
void CDlgUploadPage::SelectRow(int row)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) return;
    m_model.SetCurrentRow(row);
    // setCurrentItem signals at once and would lead back here through OnCurrentItemChanged. The
    // old flag value is restored rather than set to false, because that handler also calls this
    // method with the flag already set and relies on it staying so.
    const bool wasSelecting = m_selecting;
    m_selecting = true;
    m_list->setCurrentItem(item);
    item->setSelected(true);
    m_selecting = wasSelecting;
    m_list->setFocus();
    ShowRowImages();
}

void CDlgUploadPage::SelectFirstRow()
{
    // Set here as well because SelectRow returns before it touches the model when the list is
    // empty.
    m_model.SetCurrentRow(0);
    SelectRow(0);
}

void CDlgUploadPage::OnCurrentItemChanged(QTreeWidgetItem* current)
{
    if (m_selecting || !current) return;
    m_selecting = true;
    SelectRow(m_list->indexOfTopLevelItem(current));
    m_selecting = false;
}

void CDlgUploadPage::EnableRowButtons()
{
    m_model.EnableRowButtons();
    const bool on = m_model.RowButtonsEnabled();
    for (int id : {kRemove, kRemoveAll, kOpen, kEditInfo}) Button(id)->setEnabled(on);
}

void CDlgUploadPage::SetAddButtonsEnabled(bool enabled)
{
    m_model.SetAddEnabled(enabled);
    ApplyAddEnabled();
}

// Copies the model's flag to both add buttons. It has to follow model calls that may change the
// flag, such as RemoveRow or SetAddEnabled.
void CDlgUploadPage::ApplyAddEnabled()
{
    Button(kAddFiles)->setEnabled(m_model.AddEnabled());
    Button(kAddFromCd)->setEnabled(m_model.AddEnabled());
}

void CDlgUploadPage::UpdateTotalSize()
{
    // The model receives 0 as the limit when there are no settings.
    const TotalSizeUpdate update = m_model.UpdateTotalSize(Settings() ? Settings()->max_upload_size : 0);
    m_total->setText(QString::fromStdString(update.text));
    // setText only schedules a paint; this draws the new total before the caller goes on.
    m_total->repaint();
    // Below the maximum the add buttons are left as they are, so callers that may switch them on
    // again, such as OnRemoveFile, call ApplyAddEnabled themselves.
    if (!update.reachedMaximum) return;
    ApplyAddEnabled();
    ShowMaximumNotice();
}

int CDlgUploadPage::AddRow(std::vector<std::string> texts)
{
    // The model appends its row and the new tree item goes to the end of the list, so both end up
    // at the same index. The list owns the item.
    const int row = m_model.AppendRow();
    // Pads a short record with empty texts and drops surplus ones, so the loop can index every
    // column. On a page with 38 columns, a record of 10 texts gains 28 empty ones.
    texts.resize(m_model.ColumnCount());
    auto* item = new QTreeWidgetItem(m_list);
    for (int column = 0; column < m_model.ColumnCount(); ++column) {
        // The list must take its text before the next line moves the string into the model.
        if (column < kVisibleRecordColumns) item->setText(column, QString::fromStdString(texts[column]));
        m_model.SetText(row, column, std::move(texts[column]));
    }
    ShowRowImages();
    return row;
}

void CDlgUploadPage::SetRowText(int row, int column, const std::string& text)
{
    m_model.SetText(row, column, text);
    // The mark is added only to the text in the list, while the model keeps the plain name. Since
    // it is worked out on each call, a row that is renamed later still shows it.
    const bool marked = column == kUploadDisplayName && m_model.PossiblyUploaded(row);
    if (column < kVisibleRecordColumns)
        if (QTreeWidgetItem* item = m_list->topLevelItem(row))
            item->setText(column, QString::fromStdString(marked ? text + kPossiblyUploadedMark : text));
}

void CDlgUploadPage::MarkPossiblyUploaded(int row)
{
    m_model.MarkPossiblyUploaded(row);
    // Writes the unchanged name again, because SetRowText is what adds the mark. The flag has to
    // be set in the model beforehand.
    SetRowText(row, kUploadDisplayName, m_model.Text(row, kUploadDisplayName));
}

void CDlgUploadPage::OnRemoveFile()
{
    QTreeWidgetItem* marked = m_list->currentItem();
    if (!marked) return;
    if (!ShowPlenkMessageBox("Are you sure you want to remove this file?", kButtonsYesNo, kIconQuestion, window()))
        return;
    // The index must be read while the item is still in the list; after the delete the pointer is
    // no longer valid.
    const int row = m_list->indexOfTopLevelItem(marked);
    const int current = m_model.RemoveRow(row);
    // Deleting the current item makes the tree choose another one and signal it. The flag holds
    // that back, so that the row named by the model's RemoveRow is selected instead; a negative
    // answer selects none.
    m_selecting = true;
    delete marked;
    m_selecting = false;
    if (current >= 0) SelectRow(current);
    ApplyAddEnabled();
    EnableRowButtons();
    UpdateTotalSize();
}

void CDlgUploadPage::OnRemoveAllFiles()
{
    if (!ShowPlenkMessageBox("Are you sure you want to remove all files?", kButtonsYesNo, kIconQuestion, window()))
        return;
    // Keeps selection signals raised during the clear away from SelectRow while the model still
    // holds its rows.
    m_selecting = true;
    m_list->clear();
    m_selecting = false;
    m_model.RemoveAllRows();
    ApplyAddEnabled();
    EnableRowButtons();
    UpdateTotalSize();
}

void CDlgUploadPage::OnOpenFile()
{
    QTreeWidgetItem* marked = m_list->currentItem();
    if (!marked) return;
    // The path comes from the model, which holds every column of the record, not from the list's
    // texts.
    OpenUploadFile(m_model.Text(m_list->indexOfTopLevelItem(marked), kUploadPath));
}

bool CDlgUploadPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_idEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        OnIdFocus(event->type() == QEvent::FocusIn);
    // The event is passed on, so the edit still handles its own focus change.
    return CDialogSK::eventFilter(watched, event);
}

void CDlgUploadPage::OnIdFocus(bool focusIn)
{
    // Entering the edit clears it only if it holds the placeholder, and leaving it restores the
    // placeholder only if it is empty. A typed ID therefore survives both.
    if (focusIn && IsIdPlaceholder(m_idEdit->text().toStdString(), m_idField))
        m_idEdit->clear();
    else if (!focusIn && m_idEdit->text().isEmpty())
        m_idEdit->setText(QString::fromStdString(m_idField.placeholder));
}

QString CDlgUploadPage::TotalText() const { return m_total->text(); }

void CDlgUploadPage::BringJobToFront()
{
    // The two checks are independent: with a rip and an upload both running, the upload's window
    // is brought forward last.
    if (m_ripRunning) BringToFront(m_ripProgressWindow);
    if (m_uploadRunning)
        BringToFront(Settings() && Settings()->has_permission_82 ? m_asperaTransferWindow : m_webTransferWindow);
}

bool CDlgUploadPage::FindIncompleteAsperaUploads()
{
    // Clearing first means that a call without settings also leaves no copies from an earlier
    // search behind.
    m_incomplete.Clear();
    return Settings() && m_incomplete.Find(Settings()->home_folder);
}

void CDlgUploadPage::OfferIncompleteAsperaUploads(const std::function<bool(const std::string&)>& ask)
{
    if (!Settings()) return;
    FindIncompleteAsperaUploads();
    // Told whatever the answer: the service may hold these.
    if (const std::string unconfirmed = m_incomplete.UnconfirmedText(); !unconfirmed.empty())
        ShowPlenkMessageBox(unconfirmed, kButtonsOk, kIconInformation, window());
    // The question is asked only when something is pending. With nothing to send, the else branch
    // still runs and deletes what was found.
    if (m_incomplete.Pending() && ask(m_incomplete.OfferQuestion()))
        ResumeIncompleteAsperaUploads();
    else
        DeleteIncompleteAsperaUploads();
}

void CDlgUploadPage::ResumeIncompleteAsperaUploads()
{
    if (!m_incomplete.Pending() || !Settings()) {
        ShowPlenkMessageBox("No files have been added. Please add some files to continue.", kButtonsOk,
                            kIconInformation, window());
        return;
    }
    m_uploadRunning = true;
    // The contact list must be stored before the snapshot below is taken, or the transfer would
    // run without the chosen organisation.
    Settings()->SetContactListId(SelectedContactListId());
    // The window keeps a reference to its settings: they outlive it here.
    const AgentSettings settings = SettingsSnapshot();
    int result = kUploadOtherEnd;
    std::vector<std::string> unconfirmed;
    {
        // The block ends the window's life before any message box opens. The per-file results are
        // read inside it, because they belong to the window, and the pointer is reset before the
        // window is destroyed.
        CDlgUploadASPERAProgress transfer(settings, m_incomplete.ResumeJob(), this);
        transfer.SetTray(m_tray);
        m_asperaTransferWindow = &transfer;
        result = RunTransferModally(transfer);
        m_asperaTransferWindow = nullptr;
        const std::vector<StagedUpload>& resumed = m_incomplete.Found();
        // Result i belongs to the found copy i. The second bound keeps the index inside the
        // transfer's fixed number of result slots.
        for (std::size_t i = 0; i < resumed.size() && i < std::size_t{kMaxTransferFiles}; ++i)
            if (IsUnconfirmedResult(transfer.Progress().FileUploadResults()[i]))
                unconfirmed.push_back(resumed[i].title);
    }
    // Comes after the titles were copied out, since a complete resume empties the list that
    // `resumed` refers to. True means the end was neither complete nor a cancel.
    if (m_incomplete.ResumeEnded(result))
        ShowPlenkMessageBox("An Error occured when trying to upload files!", kButtonsOk, kIconError, window());
    // No row stays for them: the message alone names them.
    if (!unconfirmed.empty())
        ShowPlenkMessageBox(ResumedUnconfirmedFilesText(unconfirmed), kButtonsOk, kIconInformation, window());
    // Cleared after the messages, so IsJobRunning stays true until the user has closed them.
    m_uploadRunning = false;
}

void CDlgUploadPage::DeleteIncompleteAsperaUploads()
{
    // An empty text means that no file is left at the service to be named, and no message appears.
    if (const std::string standing = m_incomplete.DeleteFound(); !standing.empty())
        ShowPlenkMessageBox(standing, kButtonsOk, kIconInformation, window());
}

}  // namespace plenk
