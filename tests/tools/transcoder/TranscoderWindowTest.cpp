/*
 * Works the transcoder page and its progress window through their real widgets, with real encoder
 * runs and message boxes answered by a helper that keeps their texts. The fixture gives the page a
 * temporary home with the shipped presets; a test then adds files, chooses a format and a preset,
 * and starts. Adding is asynchronous and is waited for by signal. Starting blocks until the run is
 * over, so what happens meanwhile is watched from a timer.
 */
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempDir.h"
#include "tests/tools/transcoder/TranscodeMedia.h"
#include "tools/transcoder/ui/CDlgTranscodeProgress.h"
#include "tools/transcoder/ui/CDlgTranscoder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// True while a process whose command line has ffmpeg directly followed by -i and this path is
// alive; pgrep exits with 0 on a match.
bool EncoderRunningOn(const std::string& path)
{
    int status = -1;
    // "[f]fmpeg" finds the encoder and not the shell that runs pgrep.
    RunCommand("pgrep -f '[f]fmpeg -i " + path + "' >/dev/null", &status);
    return status == 0;
}

class TranscoderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file and the settings have to be in place before ResetPage, which fills the format
        // list from them.
        fs::copy_file(ShippedPresetsPath(), m_home / "TranscoderPresets.xml");
        m_settings.home_folder = m_home.path();
        m_page.SetAgentSettings(&m_settings);
        m_page.resize(760, 460);
        m_page.ResetPage();
    }

    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(FindControl(&m_page, id)); }
    CIpListCtrl* List() const { return qobject_cast<CIpListCtrl*>(FindControl(&m_page, CDlgTranscoder::kFileList)); }

    void Choose(int format, int preset)
    {
        // Format first: a change of format refills the preset list and clears its selection, so a
        // preset set earlier would be lost.
        Combo(CDlgTranscoder::kFormatList)->setCurrentIndex(format);
        Combo(CDlgTranscoder::kPresetList)->setCurrentIndex(preset);
    }

    void Add(const std::vector<std::string>& paths)
    {
        // The spy exists before the call, so the signal cannot slip by. Waiting runs the event
        // loop, which the worker needs to hand its result to this thread.
        QSignalSpy added(&m_page, &CDlgTranscoder::FilesAdded);
        ASSERT_TRUE(m_page.AddFiles(paths));
        ASSERT_TRUE(added.wait(20000));
    }

    // Runs Start; `during` is called every 20 ms with the progress window while it is up.
    void Start(const std::function<void(CDlgTranscodeProgress&)>& during = {})
    {
        // OnStartTranscode returns after the run, but events are handled meanwhile, so this timer
        // keeps firing. It is a local and stops when Start returns. If the start is refused, no
        // progress window appears and `during` is not called.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            CDlgTranscodeProgress* progress = m_page.ProgressWindow();
            if (progress && progress->isVisible() && during) during(*progress);
        });
        watch.start(20);
        m_page.OnStartTranscode();
    }

    TempDir m_home;
    TempDir m_media;
    // The page holds a pointer to these settings, so a test can still change them after SetUp.
    // Declared before the page, they are also destroyed after it.
    AgentSettings m_settings;
    CDlgTranscoder m_page;
    BoxAnswerer m_user;
};

}  // namespace

TEST_F(TranscoderWindowTest, PresetsFillTheLists)
{
    QComboBox* formats = Combo(CDlgTranscoder::kFormatList);
    QComboBox* presets = Combo(CDlgTranscoder::kPresetList);
    ASSERT_EQ(formats->count(), 3);
    EXPECT_EQ(formats->itemText(0), "Audio");
    // Nothing is preselected, and without a format the preset list stays empty.
    EXPECT_EQ(formats->currentIndex(), -1);
    EXPECT_EQ(presets->count(), 0);

    Choose(0, 2);
    EXPECT_EQ(presets->count(), 3);
    EXPECT_EQ(presets->currentText(), "MP3 128 kbps");
    // Choosing a preset fills the controls: its 128kb appears as the item 128000. An audio preset
    // leaves the video bit rate unselected.
    EXPECT_EQ(Combo(CDlgTranscoder::kAudioBitrate)->currentText(), "128000");
    EXPECT_EQ(Combo(CDlgTranscoder::kSampleRate)->currentText(), "44100");
    EXPECT_EQ(Combo(CDlgTranscoder::kVideoBitrate)->currentIndex(), -1);

    // The user's change counts at Start.
    Combo(CDlgTranscoder::kAudioBitrate)->setCurrentIndex(4);
    // The controls carry the index of the item and not its text; item 4 is 160000.
    EXPECT_EQ(m_page.ReadControls().Choice(TranscodeChoice::AudioBitrate), 4);
    EXPECT_EQ(Combo(CDlgTranscoder::kAudioBitrate)->currentText(), "160000");

    // Another format: its presets, no preset chosen, cleared controls.
    formats->setCurrentIndex(2);
    EXPECT_EQ(presets->currentIndex(), -1);
    EXPECT_EQ(Combo(CDlgTranscoder::kAudioBitrate)->currentIndex(), -1);
    presets->setCurrentIndex(0);
    // Video items count kbit/s, so 1200 here is on another scale than the audio item 128000 above.
    EXPECT_EQ(Combo(CDlgTranscoder::kVideoBitrate)->currentText(), "1200");

    // Escape in the page leaves it shown.
    m_page.show();
    // A plain QDialog closes on Escape, which would leave the user with an empty place where the
    // page was.
    QTest::keyClick(presets, Qt::Key_Escape);
    EXPECT_TRUE(m_page.isVisible());

    // Each log-in starts afresh.
    m_page.ResetPage();
    EXPECT_EQ(formats->currentIndex(), -1);
    EXPECT_EQ(presets->count(), 0);
    EXPECT_EQ(Combo(CDlgTranscoder::kVideoBitrate)->currentIndex(), -1);
}

TEST_F(TranscoderWindowTest, StartNeedsAFormatAPresetAndFiles)
{
    fs::remove(m_home / "TranscoderPresets.xml");
    m_page.ResetPage();
    EXPECT_EQ(Combo(CDlgTranscoder::kFormatList)->count(), 0);
    // Three refused starts, each a step further: no format, then a format without a preset, then
    // both but no files. The checks stop at the first thing missing, so each start gives one
    // message.
    m_page.OnStartTranscode();
    fs::copy_file(ShippedPresetsPath(), m_home / "TranscoderPresets.xml");
    m_page.ResetPage();
    Combo(CDlgTranscoder::kFormatList)->setCurrentIndex(0);
    m_page.OnStartTranscode();
    Combo(CDlgTranscoder::kPresetList)->setCurrentIndex(0);
    m_page.OnStartTranscode();  // no files
    EXPECT_EQ(m_user.Texts(), (std::vector<std::string>{"Please select a transcode preset and format to continue.",
                                                        "Please select a transcode preset to continue.",
                                                        "Please add the files to transcode."}));
    EXPECT_EQ(m_page.ProgressWindow(), nullptr);

    // A run takes at most 100 files.
    MakeToneWav(m_media / "a.wav", 0.1);
    // One add takes 100 paths at most, so the 101st row needs a second add. The list itself may
    // grow past the limit; Start is where it is enforced.
    Add(std::vector<std::string>(100, m_media / "a.wav"));
    Add({m_media / "a.wav"});
    ASSERT_EQ(m_page.RowCount(), 101);
    // Drops the three earlier messages, so the comparison below sees just the new one.
    m_user.Clear();
    m_page.OnStartTranscode();
    EXPECT_EQ(m_user.Texts(), (std::vector<std::string>{"Please transcode at most 100 files at a time."}));
    EXPECT_EQ(m_page.ProgressWindow(), nullptr);
}

TEST_F(TranscoderWindowTest, ListsFilesAndRemovesThem)
{
    MakeToneWav(m_media / "one.Wav", 0.2);
    MakeToneWav(m_media / "two.wav", 0.2);
    WriteFile(m_media / "notes.txt", "text");
    // A file that is no media is passed over and does not end the listing: two.wav comes after
    // notes.txt and still gets its row.
    Add({m_media / "one.Wav", m_media / "notes.txt", m_media / "two.wav"});
    CIpListCtrl* list = List();
    ASSERT_EQ(m_page.RowCount(), 2);
    QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(first->text(CDlgTranscoder::kColumnName), "one");
    // The format column is in capitals, while the extension column keeps the spelling of the file
    // name, ".Wav".
    EXPECT_EQ(first->text(CDlgTranscoder::kColumnFormat), "WAV");
    EXPECT_TRUE(first->text(CDlgTranscoder::kColumnSize).endsWith(" KB"));
    EXPECT_EQ(first->text(CDlgTranscoder::kColumnFolder).toStdString(), m_media.path() + "/");
    EXPECT_EQ(first->text(CDlgTranscoder::kColumnExtension), ".Wav");
    EXPECT_TRUE(FindControl(&m_page, CDlgTranscoder::kRemoveAllButton)->isEnabled());

    list->setCurrentItem(list->topLevelItem(1));
    // Removing asks first, and the answerer agrees.
    m_page.OnRemoveFile();
    ASSERT_EQ(m_page.RowCount(), 1);
    // Remove All needs at least two rows, Remove just one. With one row left the first is off and
    // the second still on.
    EXPECT_FALSE(FindControl(&m_page, CDlgTranscoder::kRemoveAllButton)->isEnabled());
    EXPECT_TRUE(FindControl(&m_page, CDlgTranscoder::kRemoveButton)->isEnabled());
    list->clearSelection();
    m_user.Clear();
    m_page.OnRemoveFile();  // nothing selected: no question
    EXPECT_TRUE(m_user.Texts().empty());
    Add({m_media / "two.wav"});
    m_page.OnRemoveAllFiles();
    EXPECT_EQ(m_page.RowCount(), 0);
    EXPECT_FALSE(FindControl(&m_page, CDlgTranscoder::kRemoveButton)->isEnabled());
    EXPECT_TRUE(fs::exists(m_media / "one.Wav"));  // files on disk stay
}

// A file larger than the free space of the home's volume: the message, no row.
TEST_F(TranscoderWindowTest, FullDiskGivesTheOutOfSpaceMessage)
{
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(m_home.path().c_str(), &vfs), 0);
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize, so the
    // product is the free space in bytes.
    const auto free = static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::string huge = m_media / "huge.wav";
    WriteFile(huge, "");
    // One GiB more than is free, so that a little space released by other programs meanwhile does
    // not make the file fit. The length is set without writing data, so the disk does not really
    // fill up.
    fs::resize_file(huge, free + (std::uintmax_t(1) << 30));  // sparse
    Add({huge});
    EXPECT_EQ(m_page.RowCount(), 0);
    ASSERT_EQ(m_user.Texts().size(), 1u);
    EXPECT_NE(m_user.Texts()[0].find("is out of space"), std::string::npos);
}

// Three files, the middle one gone before Start: two complete and leave the
// list, the third stays with the left-over message.
TEST_F(TranscoderWindowTest, RunsTheJobsAndKeepsTheFailedRow)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) MakeToneWav(m_media / name, 0.3);
    Add({m_media / "a.wav", m_media / "b.wav", m_media / "c.wav"});
    // Already has the name that the first job wishes for, so that job must write "a_MP3
    // 128(1).mp3" and leave this text alone.
    WriteFile(m_media / "a_MP3 128.mp3", "older output");
    // Removed after the add: the row exists, and the failure comes from the job and not from the
    // listing.
    fs::remove(m_media / "b.wav");
    Choose(0, 2);
    m_page.show();
    m_page.grab().save(ScreenshotPath("transcoder-page.png"));

    QStringList overall;
    QStringList captions;
    bool pictured = false;
    Start([&](CDlgTranscodeProgress& progress) {
        // The watch looks every 20 ms, far more often than the text changes, so a value is
        // recorded only when it differs from the last one.
        if (overall.isEmpty() || overall.back() != progress.OverallBar()->text())
            overall.push_back(progress.OverallBar()->text());
        if (captions.isEmpty() || captions.back() != progress.windowTitle()) captions.push_back(progress.windowTitle());
        // Job 1 is b, the one that will fail. While it is current, its neighbours show both other
        // states: a is complete and c still queued.
        if (!pictured && progress.Run().CurrentJob() == 1) {
            pictured = progress.grab().save(ScreenshotPath("transcoder-progress.png"));
            EXPECT_EQ(progress.JobList()->ProgressBar(0)->text(), "Complete");
            EXPECT_EQ(progress.JobList()->ProgressBar(2)->text(), "Queued");
            EXPECT_EQ(progress.CurrentFileLabel()->text(), "b");
        }
    });
    EXPECT_TRUE(pictured);
    // b's failure counts as a step, so the bar still goes from 33 to 66. The window also has to
    // stay up after the last job, or the watch would miss the 100.
    EXPECT_EQ(overall, (QStringList{"0% Complete", "33% Complete", "66% Complete", "100% Complete"}));
    EXPECT_EQ(captions.first(), "Transcoding  1 of 3");
    EXPECT_EQ(captions.last(), "Transcoding  3 of 3");
    // Finished files leave the list; b stays so that the user can try it again.
    ASSERT_EQ(m_page.RowCount(), 1);
    EXPECT_EQ(List()->topLevelItem(0)->text(CDlgTranscoder::kColumnName), "b");
    EXPECT_EQ(m_user.Texts(),
              (std::vector<std::string>{"Some files failed to be transcoded and have been left in the bucket."}));
    EXPECT_EQ(ReadFile(m_media / "a_MP3 128.mp3"), "older output");
    EXPECT_EQ(ProbeStream(m_media / "a_MP3 128(1).mp3", "audio", "codec_name"), "mp3");
    EXPECT_EQ(ProbeStream(m_media / "c_MP3 128.mp3", "audio", "bit_rate"), "128000");
    EXPECT_FALSE(fs::exists(m_media / "b_MP3 128.mp3"));
    EXPECT_EQ(m_page.ProgressWindow(), nullptr);
}

TEST_F(TranscoderWindowTest, DefaultFolderAndEncoderOutput)
{
    TempDir out;
    // Set after SetUp and still effective, since the page reads the settings through its pointer.
    m_settings.trascode_default_path = out.path();
    m_settings.transcode_show_cmd = 1;
    CSystemTray tray;  // no system tray offscreen: it keeps its state
    m_page.SetTray(&tray);
    MakeToneWav(m_media / "song.wav", 0.3);
    Add({m_media / "song.wav"});
    Choose(0, 0);
    QString shown;
    QStringList tips;
    Start([&](CDlgTranscodeProgress& progress) {
        // The output box is there because transcode_show_cmd is 1. A fatal failure here leaves
        // just this callback, and the run goes on.
        ASSERT_NE(progress.EncoderOutput(), nullptr);
        // Copied at each look, because the progress window is gone once Start returns.
        shown = progress.EncoderOutput()->toPlainText();
        if (tips.isEmpty() || tips.back() != tray.TooltipText()) tips.push_back(tray.TooltipText());
    });
    EXPECT_EQ(tips.first(), "Transcoding 1 of 1");
    // When the run ends the tray goes back to its logged-in text and stops its animation.
    EXPECT_EQ(tray.TooltipText(), "PLENK Manager - Logged In");
    EXPECT_FALSE(tray.IsAnimating());
    EXPECT_NE(shown.indexOf("Output #0"), -1) << shown.toStdString();
    // The file is in the default folder and not beside song.wav.
    EXPECT_EQ(ProbeStream(out / "song_WAV 16.wav", "audio", "codec_name"), "pcm_s16le");
    EXPECT_EQ(m_page.RowCount(), 0);
    EXPECT_TRUE(m_user.Texts().empty());
}

// Enter does nothing; Escape asks the cancel question; yes ends the encoder,
// cancels the rest and closes the window with every row kept.
TEST_F(TranscoderWindowTest, EscapeCancelsTheRun)
{
    const std::string fifo = m_media / "never-written.wav";
    // The first path starts as a real WAV file, because a pipe would be refused by the listing and
    // never get a row.
    for (const char* name : {"never-written.wav", "b.wav", "c.wav"}) MakeToneWav(m_media / name, 0.2);
    Add({fifo, m_media / "b.wav", m_media / "c.wav"});
    ASSERT_EQ(m_page.RowCount(), 3);
    // Replaced by a pipe nobody writes: the first encoder runs until it is ended.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Choose(0, 0);
    bool enterTried = false;
    bool escaped = false;
    std::vector<TranscodeJobState> states;
    Start([&](CDlgTranscodeProgress& progress) {
        // Keys are held back until the encoder is really running, so Escape meets a live process.
        if (!EncoderRunningOn(fifo)) return;
        // Enter and Escape go out on separate looks. That leaves time for a window that wrongly
        // reacts to Enter to close, which the visibility check would then show.
        if (!enterTried) {
            QTest::keyClick(&progress, Qt::Key_Return);
            enterTried = true;
            return;
        }
        if (!escaped) {
            EXPECT_TRUE(progress.isVisible());
            // Set before the key is sent: should the watch call in again while the question is
            // open, it must not send a second Escape.
            escaped = true;
            QTest::keyClick(&progress, Qt::Key_Escape);  // the answerer says yes
        }
    });
    ASSERT_TRUE(escaped);
    EXPECT_FALSE(EncoderRunningOn(fifo));
    EXPECT_EQ(m_page.RowCount(), 3);
    ASSERT_GE(m_user.Texts().size(), 1u);
    EXPECT_EQ(m_user.Texts()[0], "Are you sure you want to cancel all transcode jobs?");
    // The second job never started, so it has no output.
    EXPECT_FALSE(fs::exists(m_media / "b_WAV 16.wav"));
}

TEST_F(TranscoderWindowTest, MenuSlideNarrowsAndWidensOnce)
{
    QWidget* list = List();
    QWidget* add = FindControl(&m_page, CDlgTranscoder::kAddButton);
    QWidget* presets = Combo(CDlgTranscoder::kPresetList);
    // Copies taken before the slide; the widgets' own geometry changes with it.
    const QRect listBefore = list->geometry(), addBefore = add->geometry(), presetsBefore = presets->geometry();
    m_page.SlideContentPage(true);
    // If the second call counted as well, the list would lose 250 pixels instead of 125.
    m_page.SlideContentPage(true);  // no change of state: nothing
    EXPECT_EQ(list->width(), listBefore.width() - 125);
    EXPECT_EQ(add->x(), addBefore.x() - 125);
    // The left edge moves by 60 and the right edge by 120, so the preset box shifts 60 pixels to
    // the left and also gets 60 narrower.
    EXPECT_EQ(presets->geometry(), presetsBefore.adjusted(-60, 0, -120, 0));
    EXPECT_TRUE(m_page.Compressed());
    m_page.SlideContentPage(false);
    // Sliding back has to restore the exact geometry; a leftover pixel would add up with each
    // opening of the menu.
    EXPECT_EQ(list->geometry(), listBefore);
    EXPECT_EQ(add->geometry(), addBefore);
    EXPECT_EQ(presets->geometry(), presetsBefore);
}

// A pipe, or a file gone, ends the listing with its log line; the paths before it stay listed.
TEST_F(TranscoderWindowTest, UnreadablePathEndsTheListing)
{
    const std::string fifo = m_media / "pipe.wav";
    // Reading a pipe that nobody writes would block the worker, so the listing has to turn it down
    // before it is read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    MakeToneWav(m_media / "a.wav", 0.2);
    MakeToneWav(m_media / "c.wav", 0.2);
    // a.wav is listed, the pipe ends the listing, and c.wav is never reached: one row. This is
    // stricter than for a text file, which is merely passed over.
    Add({m_media / "a.wav", fifo, m_media / "c.wav"});
    ASSERT_EQ(m_page.RowCount(), 1);
    // The bad path comes first this time, so nothing is added and the row from before stays. The
    // signal still arrives, otherwise the wait inside Add would fail.
    Add({m_media / "gone.mp3", m_media / "c.wav"});
    EXPECT_EQ(m_page.RowCount(), 1);
}
