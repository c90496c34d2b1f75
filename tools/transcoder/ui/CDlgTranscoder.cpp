/*
 * Lets the user pick a format, a preset, options and files, then turns each listed file into one
 * encoder job and runs the jobs in a modal progress window. Choosing a format fills the preset
 * list, and choosing a preset stores its texts in m_preset and fills the option controls; Start
 * reads both. Files come in from the file dialog or a drop, go to the worker in m_adder, and
 * return as listings that become rows. Row order ties the halves together: job i is built from row
 * i, and its final state decides whether that row leaves the list.
 */
#include "tools/transcoder/ui/CDlgTranscoder.h"

#include "core/log/Log.h"
#include "core/util/DesktopOpener.h"
#include "platform/process/ProgramFolder.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/NestedLoops.h"
#include "shell/widgets/WindowPost.h"
#include "tools/transcoder/ui/CDlgTranscodeProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QUrl>

namespace plenk {
namespace {

// Dialog units, like the coordinates handed to PlaceControl below; SlideContentPage is the
// exception and works in pixels.
constexpr int kWidthUnits = 502;
constexpr int kHeightUnits = 278;
constexpr const char* kUnit = "DlgTranscoding";

QLabel* Label(QWidget* parent, const char* text, int x, int y, int width = 50, int height = 8)
{
    return PlaceControl(new QLabel(QString::fromLatin1(text), parent), 0, x, y, width, height);
}

// The index in a box serves as a position in the presets or in the option lists, so a box may hold
// only the items this code puts in, in their order.
QComboBox* Choice(QWidget* parent, int id, int x, int y, int width)
{
    auto* box = PlaceControl(new QComboBox(parent), id, x, y, width, 12);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Row icons: a new row, and the row the page made current.
QIcon NewRowIcon(const QWidget* widget) { return widget->style()->standardIcon(QStyle::SP_FileIcon); }
QIcon CurrentRowIcon(const QWidget* widget) { return widget->style()->standardIcon(QStyle::SP_ArrowRight); }

}  // namespace

// The callback uses m_fileList, which is still null while m_adder is being constructed.
// CreateControls makes it before the constructor ends, so no files may be added earlier than that.
CDlgTranscoder::CDlgTranscoder(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_adder(PostTo(this), [this](const std::vector<TranscodeFileListing>& listings) { ApplyListings(listings); })
{
    // A QDialog is a window of its own by default; with plain widget flags it is laid inside its
    // parent as a page.
    setWindowFlags(Qt::Widget);
    UseDialogFont();
    resize(DialogUnits::ToPixels(kWidthUnits, kHeightUnits));
    CreateControls();
    ApplyPlainSkin();
    OnCtlColor(this);
    setAcceptDrops(true);
    UpdateFileButtons();
    hide();
}

// The worker's results go to a callback that holds this page, so the wait has to come before the
// members and child controls are destroyed.
CDlgTranscoder::~CDlgTranscoder() { m_adder.WaitForWorker(); }

// Creates the controls at fixed places, connects them, and finally sorts them into the groups that
// SlideContentPage shifts. A new control that has to follow the slide must also be put into
// exactly one of those groups, since a control listed twice would be shifted twice.
void CDlgTranscoder::CreateControls()
{
    m_fileList = PlaceControl(new CIpListCtrl(this), kFileList, 7, 25, 399, 138);
    // Hidden placeholders that only lend their geometry to the bitmap buttons. Frame i gets id
    // 1405 + i, so the ids run from 1405 to 1409.
    std::vector<QWidget*> frames;
    const int frameY[] = {32, 57, 78, 99, 124};
    for (int i = 0; i < 5; ++i) {
        frames.push_back(PlaceControl(new QWidget(this), 1405 + i, 412, frameY[i], 84, 19));
        frames.back()->hide();
    }
    const auto button = [&](int id, int frame, int normal, int pressed, int disabled) {
        auto* b = new CPlenkCBitmapButton(this);
        SetControlId(b, id);
        b->LoadBitmaps(normal, pressed, 0, disabled);
        // The frame's geometry is already in pixels, so it is copied as it is and not sent through
        // PlaceControl again.
        b->setGeometry(frames[frame]->geometry());
        return b;
    };
    m_addButton = button(kAddButton, 0, 167, 169, 168);
    m_removeButton = button(kRemoveButton, 1, 411, 413, 412);
    m_removeAllButton = button(kRemoveAllButton, 2, 414, 416, 415);
    m_openFolderButton = button(kOpenFolderButton, 3, 319, 321, 320);
    connect(m_addButton, &QAbstractButton::clicked, this, &CDlgTranscoder::OnAddFiles);
    connect(m_removeButton, &QAbstractButton::clicked, this, &CDlgTranscoder::OnRemoveFile);
    connect(m_removeAllButton, &QAbstractButton::clicked, this, &CDlgTranscoder::OnRemoveAllFiles);
    connect(m_openFolderButton, &QAbstractButton::clicked, this, &CDlgTranscoder::OnOpenFileFolder);

    PlaceControl(new QLabel(QStringLiteral("Convert to\nFormat:"), this), 1411, 18, 4, 45, 18);
    m_formatList = Choice(this, kFormatList, 65, 8, 135);
    QLabel* presetLabel = Label(this, "Select Preset:", 217, 10, 55);
    SetControlId(presetLabel, 1413);
    m_presetList = Choice(this, kPresetList, 275, 8, 131);
    // Qt also sends this signal with -1 when a box is emptied or deselected; only a real choice
    // may load presets.
    connect(m_formatList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) LoadPresets(1);
    });
    connect(m_presetList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) LoadPresets(2);
    });

    // The group box is a sibling of the controls it surrounds, not their parent. It is therefore
    // sent to the back so that it can't cover them, and a slide has to change it and them
    // separately.
    auto* videoGroup = PlaceControl(new QGroupBox(this), 1415, 7, 165, 249, 83);
    videoGroup->lower();
    Label(this, "Height:", 12, 179);
    Label(this, "Width:", 12, 195);
    Label(this, "Video Bitrate:", 12, 211);
    Label(this, "Frame Rate:", 12, 226);
    // The validator accepts an empty box and any number of digits, so there is no upper limit
    // here. It governs what the user enters; setText in LoadPresets isn't checked by it.
    const auto digitsBox = [this](int id, int y) {
        auto* box = PlaceControl(new QLineEdit(this), id, 59, y, 81, 12);
        box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
        return box;
    };
    m_height = digitsBox(kHeight, 177);
    m_width = digitsBox(kWidth, 193);
    using C = TranscodeChoice;
    // Fills a box and files it in m_choices under its enum value, the same position that
    // choiceIndex uses in TranscodeControls. An entry left without a box would stay null, and
    // ClearOptionControls, LoadPresets and ReadControls dereference each entry. Index -1 means
    // nothing chosen.
    const auto choice = [this](C which, QComboBox* box) {
        for (const std::string& item : ChoiceItems(which)) box->addItem(Text(item));
        box->setCurrentIndex(-1);
        m_choices[static_cast<std::size_t>(which)] = box;
        return box;
    };
    QComboBox* videoBitrate = choice(C::VideoBitrate, Choice(this, kVideoBitrate, 59, 209, 81));
    QComboBox* frameRate = choice(C::FrameRate, Choice(this, kFrameRate, 59, 225, 81));
    QLabel* aspectLabel = Label(this, "Aspect Ratio:", 146, 179, 44);
    QComboBox* aspect = choice(C::AspectRatio, Choice(this, kAspectRatio, 190, 177, 54));
    QLabel* twoPassLabel = Label(this, "2-Pass:", 146, 195, 44);
    m_twoPass = PlaceControl(new QCheckBox(this), kTwoPass, 191, 195, 10, 10);
    QLabel* deinterlaceLabel = Label(this, "Deinterlace:", 146, 212, 44);
    m_deinterlace = PlaceControl(new QCheckBox(this), kDeinterlace, 191, 212, 10, 10);

    auto* audioGroup = PlaceControl(new QGroupBox(this), 1431, 263, 165, 143, 83);
    audioGroup->lower();
    QLabel* audioBitrateLabel = Label(this, "Audio Bitrate:", 269, 180);
    QComboBox* audioBitrate = choice(C::AudioBitrate, Choice(this, kAudioBitrate, 320, 177, 78));
    QLabel* sampleRateLabel = Label(this, "Sample Rate:", 270, 197);
    QComboBox* sampleRate = choice(C::SampleRate, Choice(this, kSampleRate, 320, 193, 78));
    QLabel* channelsLabel = Label(this, "# of Channels:", 265, 214, 55);
    QComboBox* channels = choice(C::Channels, Choice(this, kChannels, 320, 209, 78));
    QLabel* normalizeLabel = Label(this, "Nomalize:", 282, 228, 38);
    m_normalize = PlaceControl(new QCheckBox(this), kNormalize, 320, 229, 10, 10);

    m_slideWide = {m_fileList};
    m_slideButtons = {m_addButton, m_removeButton, m_removeAllButton, m_openFolderButton};
    // The first four placeholders travel with the buttons, so their geometries keep matching.
    m_slideButtons.insert(m_slideButtons.end(), frames.begin(), frames.begin() + 4);
    m_slideNarrow = {videoGroup, m_height, m_width, videoBitrate, frameRate, m_formatList};
    m_slideMoveNarrow = {audioGroup, audioBitrate, sampleRate, channels, m_presetList};
    m_slideMove = {aspectLabel,       aspect,          twoPassLabel,  m_twoPass,      deinterlaceLabel, m_deinterlace,
                   audioBitrateLabel, sampleRateLabel, channelsLabel, normalizeLabel, m_normalize,      presetLabel};
    InitFileList();
}

// Empties the list and sets its columns up again; both the constructor and ResetPage come through
// here. The labels have to follow the order of the kColumn enum, by which the rest of the page
// reads the cells.
void CDlgTranscoder::InitFileList()
{
    m_fileList->clear();
    m_fileList->setColumnCount(6);
    m_fileList->setHeaderLabels(
        {QString(), QStringLiteral("Name"), QStringLiteral("Format"), QStringLiteral("Size"), QString(), QString()});
    const int widths[] = {25, 260, 180, 130};
    for (int column = 0; column < 4; ++column) m_fileList->setColumnWidth(column, widths[column]);
    // Folder and extension are hidden but needed: BuildCommandLines puts the input path together
    // from them, and OnOpenFileFolder reads the folder.
    m_fileList->setColumnHidden(kColumnFolder, true);
    m_fileList->setColumnHidden(kColumnExtension, true);
    for (int column = 0; column < 6; ++column) m_fileList->SetReadOnlyColumn(column);
    m_fileList->setRootIsDecorated(false);
    // With one selected row at most, the remove and open handlers can simply take the first
    // selected item.
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Dragging a header changes only the visual order. Cells are read by logical column, so the
    // kColumn values stay valid.
    m_fileList->header()->setSectionsMovable(true);
    m_fileList->header()->setSectionsClickable(false);
    // Rows keep the order in which they were added. BuildCommandLines matches finished jobs to
    // rows by position, so a re-sort during a run would remove the wrong files.
    m_fileList->setSortingEnabled(false);
}

// Empty until SetAgentSettings has supplied a record, so callers need no null check.
std::string CDlgTranscoder::HomeFolder() const { return m_settings ? m_settings->home_folder : std::string(); }

void CDlgTranscoder::Tell(const std::string& text, int iconKind)
{
    ShowPlenkMessageBox(text, kButtonsOk, iconKind, window());
}

int CDlgTranscoder::RowCount() const { return m_fileList->topLevelItemCount(); }

// --- Presets -------------------------------------------------------------

void CDlgTranscoder::ResetPage()
{
    InitFileList();
    UpdateFileButtons();
    // Leaves both lists without a choice, so Start refuses until the user has picked a format and
    // then a preset.
    LoadPresets(0);
}

void CDlgTranscoder::ClearOptionControls()
{
    m_height->clear();
    m_width->clear();
    for (QComboBox* box : m_choices) box->setCurrentIndex(-1);
    for (QCheckBox* box : {m_twoPass, m_deinterlace, m_normalize}) box->setChecked(false);
}

// The three modes form a chain: 0 fills the formats, a chosen format triggers 1, a chosen preset
// triggers 2. Each call reads the presets file afresh and clears the option controls first, so the
// user's edits are lost whenever the format or preset changes. The indexes from the boxes are
// positions in that file.
void CDlgTranscoder::LoadPresets(int mode)
{
    ClearOptionControls();
    const std::vector<TranscodeFormat> formats =
        ReadTranscoderPresets(TranscoderPresetsPath(HomeFolder(), platform::ProgramFolder()));
    const int formatIndex = m_formatList->currentIndex();
    if (mode == 0) {
        // Adding the first item to an empty combo box makes it current and signals index 0, which
        // would re-enter this method with mode 1. The blockers last until the return.
        const QSignalBlocker blockFormats(m_formatList);
        const QSignalBlocker blockPresets(m_presetList);
        m_formatList->clear();
        m_presetList->clear();
        // Dropped together with the list it came from, so a preset of an earlier format can't
        // linger.
        m_preset = {};
        for (const TranscodeFormat& format : formats) m_formatList->addItem(Text(format.title));
        // Undoes Qt's automatic choice of the first item; the user has to choose.
        m_formatList->setCurrentIndex(-1);
        return;
    }
    // The file may have become shorter since the list was filled. With three formats read, index 3
    // ends here with the options left blank.
    if (formatIndex < 0 || formatIndex >= int(formats.size())) return;
    const std::vector<TranscodePreset>& presets = formats[formatIndex].presets;
    if (mode == 1) {
        const QSignalBlocker blockPresets(m_presetList);
        m_presetList->clear();
        m_preset = {};
        for (const TranscodePreset& preset : presets) m_presetList->addItem(Text(preset.title));
        m_presetList->setCurrentIndex(-1);
        return;
    }
    const int presetIndex = m_presetList->currentIndex();
    if (presetIndex < 0 || presetIndex >= int(presets.size())) return;
    m_preset = presets[presetIndex];
    const TranscodeControls controls = ControlsForPreset(m_preset);
    m_height->setText(Text(controls.height));
    m_width->setText(Text(controls.width));
    // Works because m_choices and choiceIndex share the order of the enum; -1 leaves a box empty.
    for (std::size_t c = 0; c < m_choices.size(); ++c) m_choices[c]->setCurrentIndex(controls.choiceIndex[c]);
}

// The counterpart of mode 2 in LoadPresets, plus the three check boxes. Texts may be empty and
// indexes -1 where nothing is set.
TranscodeControls CDlgTranscoder::ReadControls() const
{
    TranscodeControls controls;
    controls.height = m_height->text().toStdString();
    controls.width = m_width->text().toStdString();
    for (std::size_t c = 0; c < m_choices.size(); ++c) controls.choiceIndex[c] = m_choices[c]->currentIndex();
    controls.twoPass = m_twoPass->isChecked();
    controls.deinterlace = m_deinterlace->isChecked();
    controls.normalize = m_normalize->isChecked();
    return controls;
}

// --- Files ---------------------------------------------------------------

void CDlgTranscoder::OnAddFiles()
{
    if (m_adder.IsRunning()) return;
    // The file dialog spins its own event loop, during which this page may be destroyed; the
    // pointer then turns null and nothing of the page may be touched.
    const QPointer<CDlgTranscoder> self(this);
    const QStringList chosen = ChooseFilesToOpen(
        this, QStringLiteral("Select Media Files To Upload ..."),
        QStringLiteral("All Supported Files (*.wav *.aiff *.mp3 *.mp2 *.mpg *.mpeg *.mov *.avi *.mp4);;"
                       "Audio Files (*.wav *.aiff *.mp3);;Video Files (*.mp2 *.mpg *.mpeg *.mov *.avi *.mp4 *.mxf)"));
    if (!self) return;
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    AddFiles(paths);
}

void CDlgTranscoder::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL lets the drag in; dropEvent then sorts out those that aren't local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDlgTranscoder::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    // The result is ignored: files dropped while an earlier listing still runs are not taken.
    AddFiles(paths);
}

bool CDlgTranscoder::AddFiles(const std::vector<std::string>& paths)
{
    return m_adder.Add(paths, HomeFolder() + "/data/tmp/upload/");
}

// Receives a finished listing from m_adder. Files of another format are skipped silently, those
// without space are reported one by one, and the others become rows. One of each kind gives one
// message and one new row.
void CDlgTranscoder::ApplyListings(const std::vector<TranscodeFileListing>& listings)
{
    for (const TranscodeFileListing& listing : listings) {
        if (listing.outcome == TranscodeFileListing::Outcome::OtherFormat) continue;
        if (listing.outcome == TranscodeFileListing::Outcome::OutOfSpace) {
            Tell(listing.message, kIconError);
            continue;
        }
        const TranscodeFileRow& row = listing.row;
        // The cells must stand in the order of the kColumn enum: icon, name, format, size, folder,
        // extension.
        auto* item = new QTreeWidgetItem(QStringList{QString(), Text(row.name), Text(row.format), Text(row.sizeText),
                                                     Text(row.folder), Text(row.extension)});
        item->setIcon(kColumnIcon, NewRowIcon(this));
        m_fileList->addTopLevelItem(item);
    }
    // Keeps the current row current after an addition, or takes the first row if there was none.
    const QModelIndex selected = m_fileList->currentIndex();
    MakeRowCurrent(selected.isValid() ? selected.row() : 0);
    UpdateFileButtons();
    // Sent even if no listing became a row, so it marks the end of an addition, not its success.
    emit FilesAdded();
}

void CDlgTranscoder::MakeRowCurrent(int row)
{
    QTreeWidgetItem* item = m_fileList->topLevelItem(row);
    // topLevelItem gives null for a row out of range, so callers may pass 0 for an empty list.
    if (!item) return;
    item->setIcon(kColumnIcon, CurrentRowIcon(this));
    m_fileList->setCurrentItem(item);
    item->setSelected(true);
    m_fileList->setFocus();
}

// Has to run after every change in the number of rows. With one row, remove and open are enabled
// and remove-all is not, as it needs two.
void CDlgTranscoder::UpdateFileButtons()
{
    const int rows = RowCount();
    m_addButton->setEnabled(true);
    m_removeButton->setEnabled(rows >= 1);
    m_openFolderButton->setEnabled(rows >= 1);
    m_removeAllButton->setEnabled(rows >= 2);
}

void CDlgTranscoder::OnRemoveFile()
{
    if (m_adder.IsRunning()) return;
    const QList<QTreeWidgetItem*> selected = m_fileList->selectedItems();
    if (selected.isEmpty()) return;
    if (!ShowPlenkMessageBox("Are you sure you want to remove this file?", kButtonsYesNo, kIconQuestion, window()))
        return;
    const int row = m_fileList->indexOfTopLevelItem(selected.first());
    // takeTopLevelItem hands the item over to the caller, so it must be deleted here.
    delete m_fileList->takeTopLevelItem(row);
    // Selects the row above: after removing row 3, row 2. After removing row 0 the new row 0 is
    // taken, and if the list is now empty nothing happens.
    MakeRowCurrent(row > 0 ? row - 1 : 0);
    UpdateFileButtons();
}

void CDlgTranscoder::OnRemoveAllFiles()
{
    // A listing still under way would put its rows into the list just emptied.
    if (m_adder.IsRunning()) return;
    if (!ShowPlenkMessageBox("Are you sure you want to remove all files?", kButtonsYesNo, kIconQuestion, window()))
        return;
    m_fileList->clear();
    UpdateFileButtons();
}

void CDlgTranscoder::OnOpenFileFolder()
{
    const QList<QTreeWidgetItem*> selected = m_fileList->selectedItems();
    if (selected.isEmpty()) return;
    const std::string folder = selected.first()->text(kColumnFolder).toStdString();
    if (folder.empty()) return;
    // A failure goes to the log only; the user gets no message.
    if (!OpenWithDesktop(folder))
        WriteLogError("PLENK Manager: Transcoder: cannot open the folder " + folder, PLENK_LOCATION(kUnit));
}

// --- Start ---------------------------------------------------------------

void CDlgTranscoder::OnStartTranscode()
{
    // m_progress is set from the creation of the progress window until its deletion, which keeps a
    // second run from starting.
    if (m_adder.IsRunning() || TranscodeRunning()) return;
    const bool preset = m_presetList->currentIndex() >= 0;
    const bool format = m_formatList->currentIndex() >= 0;
    if (!preset || !format) {
        Tell(!preset && !format ? "Please select a transcode preset and format to continue."
             : !preset          ? "Please select a transcode preset to continue."
                                : "Please select a transcode format to continue.",
             kIconInformation);
        return;
    }
    if (RowCount() == 0) {
        Tell("Please add the files to transcode.", kIconInformation);
        return;
    }
    // Exactly kMaxJobs rows are still accepted.
    if (RowCount() > TranscodeRun::kMaxJobs) {
        Tell("Please transcode at most " + std::to_string(TranscodeRun::kMaxJobs) + " files at a time.",
             kIconInformation);
        return;
    }
    BuildCommandLines();
}

// Makes one job per row, in row order, runs them all, and returns only after the progress window
// has ended. The options are read once, so every job of a run gets the same ones.
void CDlgTranscoder::BuildCommandLines()
{
    const TranscodeControls controls = ReadControls();
    const std::vector<std::string> options = BuildTranscodeOptions(m_preset, controls);
    const std::string extension = OutputExtension(m_formatList->currentIndex(), m_presetList->currentIndex());
    const std::string nameTag = PresetNameTag(m_presetList->currentText().toStdString());
    const std::string defaultFolder = m_settings ? m_settings->trascode_default_path : std::string();
    std::vector<TranscodeJob> jobs;
    for (int row = 0; row < RowCount(); ++row) {
        const QTreeWidgetItem* item = m_fileList->topLevelItem(row);
        const std::string folder = item->text(kColumnFolder).toStdString();
        const std::string name = item->text(kColumnName).toStdString();
        TranscodeJob job;
        job.name = name;
        // Plain joining without a separator: the folder must end in a slash and the extension
        // bring its dot. "/media/", "clip" and ".mov" give "/media/clip.mov".
        job.input = folder + name + item->text(kColumnExtension).toStdString();
        job.options = options;
        job.twoPass = UsesTwoPasses(m_preset, controls);
        job.output = TranscodeOutputPath(defaultFolder, folder, name, nameTag, extension);
        jobs.push_back(std::move(job));
    }
    // A copy, so the run keeps the settings as they stood at Start; it also outlives the progress
    // window, which is deleted below.
    const AgentSettings settings = m_settings ? *m_settings : AgentSettings{};
    auto* progress = new CDlgTranscodeProgress(std::move(jobs), settings, m_tray, window());
    m_progress = progress;
    ExecDialog(*progress);
    // Refers into the run owned by the progress window, so the window may be deleted only after
    // the loop.
    const std::vector<TranscodeJob>& done = progress->Jobs();
    bool failed = false;
    // Goes backwards because taking a row moves up those below it. With rows 0 and 2 of three
    // complete, row 2 goes first, then row 0, and row 1 remains. Forwards, row 2 would no longer
    // exist once row 0 was gone. Cancelled jobs keep their rows without a message.
    for (int row = static_cast<int>(done.size()) - 1; row >= 0; --row) {
        if (done[row].state == TranscodeJobState::Complete)
            delete m_fileList->takeTopLevelItem(row);
        else if (done[row].state == TranscodeJobState::Failed)
            failed = true;
    }
    UpdateFileButtons();
    delete progress;
    if (failed) Tell("Some files failed to be transcoded and have been left in the bucket.", kIconInformation);
}

// --- Layout --------------------------------------------------------------

void CDlgTranscoder::SlideContentPage(bool open)
{
    // The shifts below are relative to the present geometry, so a repeated call with the same
    // state would apply them twice.
    if (open == m_compressed) return;
    m_compressed = open;
    const int sign = open ? -1 : 1;
    // Moves by dx and widens by dw, in pixels; top and height stay as they are.
    const auto change = [](const std::vector<QWidget*>& controls, int dx, int dw) {
        for (QWidget* control : controls) {
            QRect r = control->geometry();
            control->setGeometry(r.x() + dx, r.y(), r.width() + dw, r.height());
        }
    };
    change(m_slideWide, 0, sign * kSlidePixels);
    change(m_slideButtons, sign * kSlidePixels, 0);
    change(m_slideNarrow, 0, sign * kSlideHalfPixels);
    // These both move and shrink: on opening, the left edge goes 60 pixels left and the width
    // loses 60, so the right edge goes 120 left. Closing adds the same amounts back.
    change(m_slideMoveNarrow, sign * kSlideHalfPixels, sign * kSlideHalfPixels);
    change(m_slideMove, sign * kSlideHalfPixels, 0);
}

}  // namespace plenk
