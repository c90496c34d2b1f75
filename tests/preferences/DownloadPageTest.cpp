// The Download page in the dialog, checked against the settings file and
// against the readers of what it writes.
#include "core/settings/SettingsFile.h"
#include "download/delivery/DownloadItem.h"
#include "preferences/pages/CPrefDownloadPage.h"
#include "shell/app/logic/SessionRules.h"
#include "tests/preferences/PreferenceDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimeEdit>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::PreferenceDialog;

namespace {

// Ties the shared dialog fixture to the Download page. Control ids repeat between pages, so the
// page constant in Get is what makes an id such as 1264 mean the video folder here.
class DownloadPage : public PreferenceDialog {
protected:
    template <typename T>
    static T* Get(CPreferenceDlg& dialog, int id)
    {
        return PageControl<T>(dialog, kPageDownload, id);
    }
    // Presses OK; true when the dialog ended.
    bool PressOk(CPreferenceDlg& dialog)
    {
        // Cleared first so that the texts read after a press belong to that press alone.
        m_boxes.Clear();
        dialog.OnOK();
        // A refused OK leaves the dialog open and its result short of Accepted, so a test can
        // correct a field and press again.
        return dialog.result() == QDialog::Accepted;
    }
};

}  // namespace

TEST_F(DownloadPage, PollingValuesThroughTheFile)
{
    // One row stores a text, opens the dialog, optionally picks another entry and compares the
    // text left in the file. "05" and "5" both show entry 2, yet "05" must keep its zero when
    // nothing is picked.
    struct Case {
        const char* stored;
        // -1 stands for no selection, as with "7", which has no entry. A text that is no number,
        // such as "abc", shows entry 0.
        int shown;
        int chosen;  // -2: leave as shown
        // True expects exactly one message box, the save question; false expects none.
        bool changed;
        const char* written;
    } cases[] = {
        {"15", 4, -2, false, "15"}, {"05", 2, -2, false, "05"}, {"5", 2, 0, true, "0"},
        {"0", 0, -2, false, "0"},   {"7", -1, -2, false, "7"},  {"abc", 0, -2, false, "abc"},
    };
    for (const Case& c : cases) {
        SetConfigText("polling_frequency", c.stored);
        auto dialog = Open();
        auto* list = Get<QComboBox>(*dialog, 1061);
        EXPECT_EQ(list->currentIndex(), c.shown) << c.stored;
        if (c.chosen != -2) list->setCurrentIndex(c.chosen);
        EXPECT_TRUE(PressOk(*dialog));
        EXPECT_EQ(m_boxes.Texts().size(), c.changed ? 1u : 0u) << c.stored;
        EXPECT_EQ(ConfigText("polling_frequency"), c.written) << c.stored;
        // The polling timer reads the minutes as the file holds them.
        AgentSettings settings;
        ASSERT_TRUE(LoadAgentSettings(settings));
        // atoi mirrors the reading of odd texts: "05" gives 5 minutes or 300 seconds, and "abc"
        // gives 0.
        EXPECT_EQ(PollingIntervalSeconds(settings.polling_frequency), 60 * std::atoi(c.written)) << c.stored;
    }
}

TEST_F(DownloadPage, TimeWindowIsStoredWithLeadingZerosAndChecked)
{
    // One dialog serves the whole test, so the refused OK and the accepted one act on the same
    // controls.
    auto dialog = Open();
    auto* limit = Get<QCheckBox>(*dialog, 1301);
    auto* start = Get<QTimeEdit>(*dialog, 1302);
    auto* end = Get<QTimeEdit>(*dialog, 1304);
    // The shipped 00:00:00 shows at the earliest time the picker offers.
    EXPECT_EQ(start->time(), QTime(6, 0, 0));
    EXPECT_FALSE(start->isEnabled());
    limit->click();
    EXPECT_TRUE(start->isEnabled() && end->isEnabled());
    start->setTime(QTime(9, 30, 0));
    // Equal start and end are refused; one second more on the end is enough to pass, so the end
    // must be strictly later than the start.
    end->setTime(QTime(9, 30, 0));
    EXPECT_FALSE(PressOk(*dialog));
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{"You have entered in an invalid download time limit selection."});
    end->setTime(QTime(9, 30, 1));
    EXPECT_TRUE(PressOk(*dialog));
    // The check box is written as "yes", and hour 9 as "09", because the times are kept as
    // fixed-width text.
    EXPECT_EQ(ConfigText("limit_download_times"), "yes");
    EXPECT_EQ(ConfigText("limit_download_start_time"), "09:30:00");
    EXPECT_EQ(ConfigText("limit_download_end_time"), "09:30:01");
}

TEST_F(DownloadPage, UncheckedLimitKeepsTheStoredTimesEvenReversed)
{
    // From 20:00 to 08:00 would fail the order check if the limit were on. With it off the pair
    // must pass unchecked.
    SetConfigText("limit_download_start_time", "20:00:00");
    SetConfigText("limit_download_end_time", "08:00:00");
    auto dialog = Open();
    // Setting the time in code works even on a disabled edit. The new 21:00 must neither raise the
    // save question nor reach the file.
    Get<QTimeEdit>(*dialog, 1302)->setTime(QTime(21, 0, 0));
    EXPECT_TRUE(PressOk(*dialog));
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(ConfigText("limit_download_start_time"), "20:00:00");
    EXPECT_EQ(ConfigText("limit_download_end_time"), "08:00:00");
}

TEST_F(DownloadPage, InvalidFoldersNameTheFaultAndFocusItsEdit)
{
    struct Case {
        // Folder names are relative to the test's home folder; an empty one leaves the edit blank.
        const char* audio;
        const char* video;
        const char* message;
        // Id of the edit that must hold the focus after the refusal. When both folders are bad it
        // is the audio edit, 1060.
        int focus;
    } cases[] = {
        {"", "video", "Invalid Audio Download Folder!", 1060},
        {"", "", "Invalid Audio and Video Download Folders!", 1060},
        {"audio", "missing", "Invalid Video Download Folder!", 1264},
    };
    // Compared again at the end, because checking a folder must not leave the process in another
    // working directory.
    const std::string before = plenk::test::WorkingDirectory();
    for (const Case& c : cases) {
        auto dialog = Open();
        // The dialog has to be on screen, as the checks below read its focus and its visibility.
        ASSERT_TRUE(ShowActive(dialog.get()));
        auto* audio = Get<QLineEdit>(*dialog, 1060);
        auto* video = Get<QLineEdit>(*dialog, 1264);
        audio->setText(*c.audio ? QString::fromStdString(home() + "/" + c.audio) : QString());
        video->setText(*c.video ? QString::fromStdString(home() + "/" + c.video) : QString());
        // Also a bad time window: the folders are reported first.
        Get<QCheckBox>(*dialog, 1301)->click();
        // The start still shows 06:00:00, the earliest time offered, so an end of 06:00:00 makes
        // the two equal and the window invalid.
        Get<QTimeEdit>(*dialog, 1304)->setTime(QTime(6, 0, 0));
        EXPECT_FALSE(PressOk(*dialog));
        // Comparing the whole list also proves that no second box about the time window follows.
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(dialog->focusWidget(), FindControl(dialog->Page(kPageDownload), c.focus)) << c.message;
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(plenk::test::WorkingDirectory(), before);
}

TEST_F(DownloadPage, VideoFolderOptionsExcludeEachOtherAsClicked)
{
    auto dialog = Open();
    auto* sdhd = Get<QCheckBox>(*dialog, 1536);
    auto* sub = Get<QCheckBox>(*dialog, 1080);
    auto* audioSub = Get<QCheckBox>(*dialog, 1312);
    // The audio option is remembered rather than assumed, because it must stay out of the
    // exclusion whatever its stored value is.
    const bool audioSubShown = audioSub->isChecked();
    // Uses click instead of setChecked so the page reacts as it does to a user: checking one video
    // option has to uncheck the other.
    sdhd->click();
    sub->click();
    EXPECT_FALSE(sdhd->isChecked());
    EXPECT_TRUE(sub->isChecked());
    sdhd->click();
    EXPECT_FALSE(sub->isChecked());
    sdhd->click();  // unchecking one never checks the other
    EXPECT_FALSE(sub->isChecked());
    EXPECT_EQ(audioSub->isChecked(), audioSubShown);
}

TEST_F(DownloadPage, BrowseFillsTheEditAndCancelChangesNothing)
{
    plenk::test::RunCommand("mkdir -p '" + home() + "/picked'");
    auto dialog = Open();
    auto* page = static_cast<CPrefDownloadPage*>(dialog->Page(kPageDownload));
    auto* audio = Get<QLineEdit>(*dialog, 1060);
    const QString stored = audio->text();
    // The answer is prepared before the browse call that consumes it; an empty path stands for
    // Cancel.
    AnswerChooser(CPrefDownloadPage::kBrowseTitle, QString());
    page->OnBrowseAudioFolder();
    EXPECT_EQ(audio->text(), stored);
    AnswerChooser(CPrefDownloadPage::kBrowseTitle, QString::fromStdString(home() + "/picked"));
    // Both browse buttons open a chooser with the same title, so the checks after this call
    // confirm that the path lands in the video edit and the audio edit keeps its text.
    page->OnBrowseVideoFolder();
    EXPECT_EQ(Get<QLineEdit>(*dialog, 1264)->text().toStdString(), home() + "/picked");
    EXPECT_EQ(audio->text(), stored);
}

TEST_F(DownloadPage, NamingOrderReachesTheDownloadedFileName)
{
    // Starts from a code with no entry, to show that a real choice replaces it.
    SetConfigText("download_advanced_set_2", "12");
    auto dialog = Open();
    EXPECT_EQ(Get<QComboBox>(*dialog, 1462)->currentIndex(), -1);
    const int chosen[] = {3, 2, 10, 5, 5};  // Title - Artist - House ID
    // Listed in the order of the name's parts, matching the choices by position: 1420 is the third
    // part and gets 10, which is why set_3 holds "10" afterwards.
    const int ids[] = {1451, 1462, 1420, 1346, 1349};
    for (int part = 0; part < 5; ++part) Get<QComboBox>(*dialog, ids[part])->setCurrentIndex(chosen[part]);
    EXPECT_TRUE(PressOk(*dialog));
    EXPECT_EQ(ConfigText("download_advanced_set_3"), "10");

    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    DownloadItem item;
    item.Title = "Morning";
    item.Artist = "Band";
    item.HouseID = "H123";
    item.extension = ".wav";
    // Parts 3, 2 and 10 give title, artist and house ID, joined by " - ". The two parts set to 5
    // add neither text nor a separator, and the extension comes last.
    EXPECT_EQ(MakeItemDisplayName(item, settings), "Morning - Band - H123.wav");
}

TEST_F(DownloadPage, StoredNamingCodeTwelveShowsNoneAndStays)
{
    // With nothing selected the list reports -1. The save must keep the stored 12 instead of
    // writing that index, and must not count it as an edit.
    SetConfigText("download_advanced_set_4", "12");
    auto dialog = Open();
    EXPECT_EQ(Get<QComboBox>(*dialog, 1346)->currentIndex(), -1);
    EXPECT_TRUE(PressOk(*dialog));
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(ConfigText("download_advanced_set_4"), "12");
}

TEST_F(DownloadPage, Screenshot)
{
    // The limit is switched on so that the picture shows the time fields enabled.
    SetConfigText("limit_download_times", "yes");
    SetConfigText("limit_download_start_time", "08:00:00");
    SetConfigText("auto_download", "yes");
    auto dialog = Open();
    Screenshot(*dialog, "preferences-download");
}
