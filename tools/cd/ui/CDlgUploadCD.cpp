/*
 * Shows the drives and the tracks of a CD and lets the user mark the tracks to add. The state
 * lives in UploadCdChoice, and ShowRows rebuilds the list from it. A click on a check box changes
 * just the list widget, so TakeChecks has to copy the marks back before a drive change or Add
 * makes use of them. Run reads the disc first and opens the modal window only if that worked. The
 * window also hands itself to UploadCdChoice as its CdLookupView, which supplies the wait box and
 * the match list.
 */
#include "tools/cd/ui/CDlgUploadCD.h"

#include "core/util/DesktopOpener.h"
#include "platform/process/CommandOutput.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CWaitDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/SkinImages.h"
#include "tools/cd/ui/CDlgCDDB.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

namespace plenk {

namespace {
constexpr int kWaitAcquiringCd = 3;  // "Please Wait, Acquiring CD Information..."
// Has to match the place of sourcePath in the item texts that ShowRows builds; the constructor
// hides this column.
constexpr int kSourceColumn = 3;
}  // namespace

bool HasAudioCdHandler()
{
    // Output of nothing but blanks and line ends counts as no handler, even when the command ends
    // with status 0.
    const auto out =
        platform::RunCommandOutput({"xdg-mime", "query", "default", "x-scheme-handler/cdda"}, std::chrono::seconds(5));
    return out.ran && out.status == 0 && out.text.find_first_not_of(" \r\n") != std::string::npos;
}

// m_messages is declared ahead of m_choice in the class, so it exists when m_choice receives it
// and is destroyed after it.
CDlgUploadCD::CDlgUploadCD(UploadCdSetup setup, QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_choice(m_messages, *this, std::move(setup)),
      m_drives(new QComboBox(this)),
      m_tracks(new CIpListCtrl(this)),
      m_play(nullptr)
{
    setWindowTitle(QStringLiteral("Add From CD"));
    setFixedSize(DialogUnits::ToPixels(370, 230));
    auto* label = new QLabel(QStringLiteral("Select Device:"), this);
    label->setGeometry(DialogUnits::ToPixels(7, 9, 60, 10));
    SetControlId(m_drives, kDriveList);
    m_drives->setGeometry(DialogUnits::ToPixels(70, 7, 200, 14));
    SetControlId(m_tracks, kTrackList);
    m_tracks->setGeometry(DialogUnits::ToPixels(7, 27, 356, 150));
    auto* picture = new QLabel(this);
    SetControlId(picture, kPicture);
    picture->setGeometry(DialogUnits::ToPixels(280, 5, 83, 18));
    picture->setPixmap(SkinBitmap(408));

    struct Spec {
        int id;
        const char* caption;
        int x, y;
    };
    const Spec specs[] = {{kSelectAll, "SELECT ALL", 7, 183},    {kDeselectAll, "DESELECT ALL", 73, 183},
                          {kRefresh, "REFRESH", 139, 183},       {kPlay, "PLAY", 205, 183},
                          {kProperties, "PROPERTIES", 271, 183}, {kHelp, "?", 335, 183},
                          {kCancel, "CANCEL", 299, 206},         {kAdd, "ADD", 233, 206}};
    for (const Spec& s : specs) {
        auto* button = MakeCaptionButton(this, s.id, s.caption, s.x, s.y, s.id == kHelp ? 41 : 60, 19);
        switch (s.id) {
            case kSelectAll:
                connect(button, &QAbstractButton::clicked, this, [this] { m_choice.CheckAllRows(), ShowRows(); });
                break;
            case kDeselectAll:
                connect(button, &QAbstractButton::clicked, this, [this] { m_choice.UncheckAllRows(), ShowRows(); });
                break;
            case kRefresh:
                // Goes to m_choice directly and not through the window's ReadDisc, so the drive
                // box keeps its entries; the rows are redrawn whatever the result.
                connect(button, &QAbstractButton::clicked, this, [this] {
                    m_choice.ReadDisc();
                    ShowRows();
                });
                break;
            case kPlay:
                // m_play is null until this case runs, and the setVisible call after the loop uses
                // it, so kPlay has to stay in the table.
                m_play = button;
                connect(button, &QAbstractButton::clicked, this, [this] { OnPlay(); });
                break;
            case kProperties:
                button->setEnabled(false);
                break;
            case kCancel:
                connect(button, &QAbstractButton::clicked, this, [this] { done(0); });
                break;
            case kAdd:
                connect(button, &QAbstractButton::clicked, this, [this] { OnAdd(); });
                break;
            default:
                break;
        }
    }
    // Play hands the track to the desktop; without a handler there is nothing to press.
    m_play->setVisible(HasAudioCdHandler());

    m_tracks->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Length"), QString()});
    const int widths[] = {212, 212, 105, 0};
    for (int column = 0; column < 4; ++column) {
        m_tracks->setColumnWidth(column, widths[column]);
        m_tracks->SetReadOnlyColumn(column);
    }
    m_tracks->setColumnHidden(kSourceColumn, true);
    m_tracks->setRootIsDecorated(false);
    m_tracks->setSelectionBehavior(QAbstractItemView::SelectRows);
    // QComboBox::activated comes from the user's pick only, so refilling the box in ReadDisc does
    // not select a drive. The marks are taken first because ShowRows clears the items that hold
    // them.
    connect(m_drives, &QComboBox::activated, this, [this](int entry) {
        TakeChecks();
        m_choice.SelectDrive(entry);
        ShowRows();
    });
    ApplySkin(true);
    OnCtlColor(this);
}

// Defined here because m_wait needs the complete CWaitDlg to delete it, and the header only
// declares that class.
CDlgUploadCD::~CDlgUploadCD() = default;

bool CDlgUploadCD::ReadDisc()
{
    // The drives are listed after the read, and also when it failed, so the box and the rows show
    // what m_choice holds then.
    const bool ok = m_choice.ReadDisc();
    m_drives->clear();
    for (const auto& entry : m_choice.DriveEntries()) m_drives->addItem(QString::fromStdString(entry));
    ShowRows();
    return ok;
}

int CDlgUploadCD::Run() { return ReadDisc() ? ExecDialog(*this) : 0; }

void CDlgUploadCD::ShowRows()
{
    // Deletes the items, and with them the current row and marks that TakeChecks has not copied
    // yet.
    m_tracks->clear();
    for (const auto& row : m_choice.Rows()) {
        auto* item =
            new QTreeWidgetItem(m_tracks, {QString::fromStdString(row.name), QString::fromStdString(row.artist),
                                           QString::fromStdString(row.length), QString::fromStdString(row.sourcePath)});
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
    }
    m_tracks->setFocus();
}

void CDlgUploadCD::TakeChecks()
{
    // Item i stands for row i of m_choice. This holds because ShowRows appends the items in the
    // order of Rows(); sorting the list widget would break it.
    for (int i = 0; i < m_tracks->topLevelItemCount(); ++i)
        m_choice.SetChecked(i, m_tracks->topLevelItem(i)->checkState(0) == Qt::Checked);
}

void CDlgUploadCD::OnAdd()
{
    TakeChecks();
    // When the choice refuses, the window stays open with its marks as they are, since the rows
    // are not redrawn.
    if (!m_choice.OnAdd()) return;
    hide();
    done(1);
}

void CDlgUploadCD::OnPlay()
{
    // With no current row the index is -1, and that is what PlayAddress gets.
    const std::string address = m_choice.PlayAddress(m_tracks->indexOfTopLevelItem(m_tracks->currentItem()));
    OpenWithDesktop(address);
    m_tracks->setFocus();
}

void CDlgUploadCD::ShowWait()
{
    m_wait = std::make_unique<CWaitDlg>();
    // After a failed Create the box stays in m_wait unseen, and HideWait drops it like a shown
    // one.
    if (!m_wait->Create()) return;
    m_wait->SetWaitMessage(kWaitAcquiringCd);
    m_wait->show();
    m_wait->raise();
}

void CDlgUploadCD::HideWait() { m_wait.reset(); }

int CDlgUploadCD::ChooseMatch(const std::vector<CddbMatchRow>& rows)
{
    if (chooseMatch) return chooseMatch(rows);
    CDlgCDDB matches(rows, this);
    return ExecDialog(matches);
}

void CDlgUploadCD::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the window with 0 just as Escape does, so checked tracks are dropped; only the
    // Add button leads to OnAdd.
    if (EndWithoutChoiceOnKey(this, event)) return;
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
