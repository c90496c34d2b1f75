// The Files page's rule check across pages, and all ten pages edited and
// saved through the settings file.
#include "core/settings/SettingsFile.h"
#include "preferences/pages/CPrefFilesPage.h"
#include "preferences/pages/CPrefTranscodePage.h"
#include "preferences/pages/CPrefXmlPage.h"
#include "shell/app/logic/UpdateSchedule.h"
#include "tests/preferences/PreferenceDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::PreferenceDialog;
using plenk::test::ReadFile;
using plenk::test::RunCommand;

namespace {

// Gives the rule tests short access to Files page controls. Tests that reach across pages call
// PageControl with the page constant instead, since ids such as 1080 and 1264 also exist
// elsewhere.
class FilesPage : public PreferenceDialog {
protected:
    template <typename T>
    static T* Get(CPreferenceDlg& dialog, int id)
    {
        return PageControl<T>(dialog, kPageFiles, id);
    }
    // Switches a rule on by clicking and chooses its action and target.
    static void SetRule(CPreferenceDlg& dialog, int checkId, int actionId, int targetId, int action,
                        const QString& target)
    {
        // A click toggles, so the rule must be off beforehand. Calling this twice for the same
        // rule would switch it off again.
        Get<QCheckBox>(dialog, checkId)->click();
        Get<QComboBox>(dialog, actionId)->setCurrentIndex(action);
        Get<QLineEdit>(dialog, targetId)->setText(target);
    }
    // Returns the box texts of this press only. Unlike the Download fixture's version it does not
    // say whether the dialog ended, so tests that care read the result themselves.
    std::vector<std::string> PressOk(CPreferenceDlg& dialog)
    {
        m_boxes.Clear();
        dialog.OnOK();
        return m_boxes.Texts();
    }
};

// Expected while a rule's action is index 4 and the XML page's download box is unchecked.
const char* const kHouseId2 =
    "Rule 2 Action 'HouseID Dup' required XML Download to be selected, please select this and save!";

}  // namespace

TEST_F(FilesPage, RuleChecksReadTheXmlPageAsItStands)
{
    // Checking rule targets must not move the process to another folder; the last line of the test
    // compares.
    const std::string before = plenk::test::WorkingDirectory();
    auto dialog = Open();
    SetRule(*dialog, 1080, 1541, 1264, 1, QString());  // rule 1: Copy, no target
    EXPECT_EQ(PressOk(*dialog), std::vector<std::string>{"Rule 1 has some invalid options selected!"});
    EXPECT_TRUE(dialog->isVisible());
    Get<QComboBox>(*dialog, 1541)->setCurrentIndex(3);  // "EXE" with no target passes
    // Rule 2 has two faults now, the XML download switched off and a target folder the test never
    // creates. Only the XML message is expected.
    SetRule(*dialog, 1471, 1543, 1354, 4, QString::fromStdString(home() + "/missing"));
    EXPECT_EQ(PressOk(*dialog), std::vector<std::string>{kHouseId2});
    // Checked on the XML page but not saved yet. The rule check has to read the live control,
    // because the stored setting still says the download is off.
    PageControl<QCheckBox>(*dialog, kPageXml, 1315)->click();
    Get<QLineEdit>(*dialog, 1354)->setText(QString::fromStdString(home() + "/video"));
    // One box means the validation raised no message of its own and just the save question
    // appeared.
    EXPECT_EQ(PressOk(*dialog).size(), 1u);  // the save question
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(ConfigText("copymove_rule_2_action"), "4");
    // Rules 1 and 2 are switched on, hence 2. The count is written along with the rules and has to
    // follow their check boxes.
    EXPECT_EQ(ConfigText("copymove_active_rule_count"), "2");
    EXPECT_EQ(ConfigText("download_xml"), "yes");
    EXPECT_EQ(plenk::test::WorkingDirectory(), before);
}

TEST_F(FilesPage, ValidationStopsAtTheDownloadPage)
{
    auto dialog = Open();
    // Both the Download page and rule 1 are now invalid. A single message shows that the check
    // ends at the first failing page, ahead of the Files page.
    PageControl<QLineEdit>(*dialog, kPageDownload, 1060)->clear();
    SetRule(*dialog, 1080, 1541, 1264, 1, QString());
    EXPECT_EQ(PressOk(*dialog), std::vector<std::string>{"Invalid Audio Download Folder!"});
}

TEST_F(FilesPage, SwitchingAutoDeleteOnWritesTheMomentOfTheSave)
{
    auto dialog = Open();
    Get<QCheckBox>(*dialog, 1400)->click();
    // The frequency is stored as index plus one: entry 2 is written as "3", and entry 5 further
    // down as "6".
    Get<QComboBox>(*dialog, 1535)->setCurrentIndex(2);
    // Taken on both sides of the save, as the clock may pass to the next second in between; the
    // written date may match either. The format has no leading zeros.
    const std::string before = RunCommand("date +'%-m/%-d/%Y %-H:%-M:%-S'");
    PressOk(*dialog);
    const std::string after = RunCommand("date +'%-m/%-d/%Y %-H:%-M:%-S'");
    const std::string written = ConfigText("auto_delete_last_run_date");
    // The command output ends with a line break that the stored value lacks, so one is added for
    // the comparison.
    EXPECT_TRUE(written + "\n" == before || written + "\n" == after) << written << " " << before;
    EXPECT_EQ(ConfigText("auto_delete_frequency"), "3");

    // Only switching from off to on sets the date. A new frequency alone must not restart the
    // interval.
    auto again = Open();  // already on: the date stays
    Get<QComboBox>(*again, 1535)->setCurrentIndex(5);
    PressOk(*again);
    EXPECT_EQ(ConfigText("auto_delete_last_run_date"), written);
    EXPECT_EQ(ConfigText("auto_delete_frequency"), "6");
}

TEST_F(FilesPage, SmallPagesShowAndStoreTheirCodes)
{
    // Each row opens the dialog on a stored code and presses OK untouched. The control may show a
    // fallback, such as "10 Days" for a stored 1, but the file must keep the original code.
    struct Case {
        const char* key;
        const char* stored;
        int page, id;
        const char* shown;  // "" for no selection
        // Zero in these rows: a fallback shown in place of the stored code does not count as an
        // edit.
        size_t questions;
        const char* written;
    } cases[] = {
        {"agent_update_frequency", "", kPageAppUpdate, 1323, "7 Days", 0, ""},
        {"agent_update_frequency", "1", kPageAppUpdate, 1323, "1 Month", 0, "1"},
        {"keep_days_log", "1", kPageLogging, 1076, "10 Days", 0, "1"},
        {"keep_days_log", "3", kPageLogging, 1076, "3 Days", 0, "3"},
        {"download_xml_format", "11", kPageXml, 1451, "", 0, "11"},
        {"download_xml_format", "10", kPageXml, 1451, "Scripps", 0, "10"},
        {"auto_delete_frequency", "9", kPageFiles, 1535, "", 0, "9"},
    };
    // The settings loaded after the loop still hold the last agent_update_frequency written, "1".
    // Moving the empty row behind it would change what the update check reads.
    for (const Case& c : cases) {
        SetConfigText(c.key, c.stored);
        auto dialog = Open();
        EXPECT_EQ(PageControl<QComboBox>(*dialog, c.page, c.id)->currentText().toStdString(), c.shown) << c.key;
        EXPECT_EQ(PressOk(*dialog).size(), c.questions) << c.key << " " << c.stored;
        EXPECT_EQ(ConfigText(c.key), c.written) << c.key << " " << c.stored;
    }
    // The update check reads "1 Month" as a month.
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    std::tm today{};
    // std::tm counts years from 1900 and months from 0, so month 2 with day 31 is March 31.
    today.tm_year = 2026 - 1900;
    today.tm_mon = 2;
    today.tm_mday = 31;
    EXPECT_FALSE(IsUpdatePromptDue("3-1-2026", settings.agent_update_frequency, today).due);
    // Still not due 30 days after March 1. The next pair, month 3 and day 1, is April 1, where a
    // calendar month has passed.
    today.tm_mon = 3;
    today.tm_mday = 1;
    EXPECT_TRUE(IsUpdatePromptDue("3-1-2026", settings.agent_update_frequency, today).due);
}

// The audio folder is only shown: OK without a change asks nothing and the path stays empty.
TEST_F(FilesPage, EmptyXmlPathShowsTheAudioFolderAndStaysEmpty)
{
    // The page falls back to the audio folder for display. Storing that fallback would tie the XML
    // path to today's audio folder even if the audio folder changed later.
    SetConfigText("download_xml_path", "");
    auto dialog = Open();
    EXPECT_EQ(PageControl<QLineEdit>(*dialog, kPageXml, 1269)->text().toStdString(), home() + "/audio");
    EXPECT_TRUE(PressOk(*dialog).empty());
    EXPECT_EQ(ConfigText("download_xml_path"), "");
}

TEST_F(FilesPage, EveryPageEditedSavedAndReadBack)
{
    auto dialog = Open();
    // The clicks toggle, so the expected values depend on the shipped settings: 1063 starts
    // checked and ends as "no" for show_ballon_alerts.
    auto click = [&](int page, int id) { PageControl<QCheckBox>(*dialog, page, id)->click(); };
    auto choose = [&](int page, int id, int index) {
        PageControl<QComboBox>(*dialog, page, id)->setCurrentIndex(index);
    };
    click(kPageDownload, 1063);
    // Some lists store something other than their index: entry 4 here becomes "15" minutes, and
    // entry 4 of the logging list becomes "7" days.
    choose(kPageDownload, 1061, 4);
    choose(kPageDownload, 1462, 2);
    click(kPageDownload, 1301);
    PageControl<QTimeEdit>(*dialog, kPageDownload, 1302)->setTime(QTime(9, 30, 0));
    Retype(PageControl<QLineEdit>(*dialog, kPageConnection, 1068), "edited.plenk.test");
    click(kPageItunes, 1065);
    choose(kPageLogging, 1076, 4);
    click(kPageXml, 1315);
    choose(kPageXml, 1451, 10);
    click(kPageCdService, 1316);
    choose(kPageCdService, 1322, 0);
    choose(kPageAppUpdate, 1323, 3);
    click(kPageTranscode, 1400);
    click(kPageFiles, 1539);
    // Action 3 accepts an empty target, so rule 4 passes validation with no path set.
    choose(kPageFiles, 1547, 3);
    click(kPageUpload, 1574);
    click(kPageUpload, 1581);
    // Edits on many pages still lead to one save question.
    EXPECT_EQ(PressOk(*dialog).size(), 1u);

    // Expected file texts. Switches come in two spellings, "yes"/"no" and "1"/"0", depending on
    // the key, so the texts are compared literally before the typed values are checked.
    const struct {
        const char* key;
        const char* written;
    } forms[] = {
        {"show_ballon_alerts", "no"},
        {"polling_frequency", "15"},
        {"download_advanced_set_2", "2"},
        {"limit_download_times", "yes"},
        {"limit_download_start_time", "09:30:00"},
        {"host", "edited.plenk.test"},
        {"move_Audio_to_iTunes", "yes"},
        {"iTunes_Audio_Directory", "PLENK"},
        {"keep_days_log", "7"},
        {"download_xml", "yes"},
        {"download_xml_to_asset", "yes"},
        {"download_xml_format", "10"},
        {"use_cd_service", "yes"},
        {"cd_service_name", "freedb"},
        {"agent_update_frequency", "1"},
        {"transcode_show_cmd", "yes"},
        {"copymove_rule_4_active", "yes"},
        {"copymove_rule_4_action", "3"},
        {"copymove_active_rule_count", "1"},
        {"basic_video_qa", "1"},
        {"advance_video_qa", "1"},
        {"run_fieldDominance_test", "0"},
    };
    for (const auto& form : forms) EXPECT_EQ(ConfigText(form.key), form.written) << form.key;

    // Reads the same file through the application's loader, which turns the number codes into
    // integers while the polling frequency stays text.
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.polling_frequency, "15");
    EXPECT_EQ(settings.download_advanced_set_2, 2);
    EXPECT_EQ(settings.limit_download_start_time, "09:30:00");
    EXPECT_EQ(settings.iTunes_Audio_Directory, "PLENK");
    EXPECT_EQ(settings.keep_days_log, 7);
    EXPECT_EQ(settings.download_xml_format, 10);
    EXPECT_EQ(settings.agent_update_frequency, 1);
    EXPECT_EQ(settings.copymove_rule_4_action, 3);
    EXPECT_EQ(settings.copymove_active_rule_count, 1);
    EXPECT_EQ(settings.run_fieldDominance_test, 0);

    // A second save without edits leaves the file as it is.
    const std::string first = ReadFile(configPath());
    auto again = Open();
    EXPECT_TRUE(PressOk(*again).empty());
    EXPECT_EQ(again->result(), QDialog::Accepted);
    // OK without edits asks nothing, so the save is called directly to make the writer run.
    // Byte-equal files then show that writing what was read is stable.
    ASSERT_TRUE(again->SaveConfig());
    EXPECT_EQ(ReadFile(configPath()), first);
}

TEST_F(FilesPage, ChoosersFillTheTargetAndCancelChangesNothing)
{
    plenk::test::WriteFile(home() + "/run.sh", "#!/bin/sh\n");
    // The script is made executable so that it stands for a program a rule could run.
    RunCommand("chmod +x '" + home() + "/run.sh'");
    auto dialog = Open();
    auto* page = static_cast<CPrefFilesPage*>(dialog->Page(kPageFiles));
    SetRule(*dialog, 1538, 1545, 1537, 3, QStringLiteral("kept"));  // rule 3: EXE
    AnswerChooser("Select an EXE or BAT file for Rule 3...", QString());
    // The argument counts rules from 0, so 2 is rule 3 and 0 is rule 1.
    page->OnRuleBrowseClicked(2);
    EXPECT_EQ(Get<QLineEdit>(*dialog, 1537)->text(), "kept");
    AnswerChooser("Select an EXE or BAT file for Rule 3...", QString::fromStdString(home() + "/run.sh"));
    page->OnRuleBrowseClicked(2);
    EXPECT_EQ(Get<QLineEdit>(*dialog, 1537)->text().toStdString(), home() + "/run.sh");
    // The action decides the chooser: Copy asks for a target folder, where the EXE action asked
    // for a file. The expected titles differ accordingly.
    SetRule(*dialog, 1080, 1541, 1264, 1, QString());  // rule 1: Copy
    AnswerChooser("Select a target folder for Rule 1...", QString::fromStdString(home() + "/video"));
    page->OnRuleBrowseClicked(0);
    EXPECT_EQ(Get<QLineEdit>(*dialog, 1264)->text().toStdString(), home() + "/video");

    auto* transcode = static_cast<CPrefTranscodePage*>(dialog->Page(kPageTranscode));
    // Cancel on an edit that is still empty must leave it empty.
    AnswerChooser(CPrefTranscodePage::kBrowseTitle, QString());
    transcode->OnBrowse();
    EXPECT_TRUE(PageControl<QLineEdit>(*dialog, kPageTranscode, 1264)->text().isEmpty());
    auto* xml = static_cast<CPrefXmlPage*>(dialog->Page(kPageXml));
    AnswerChooser(CPrefXmlPage::kBrowseTitle, QString::fromStdString(home() + "/video"));
    xml->OnBrowse();
    EXPECT_EQ(PageControl<QLineEdit>(*dialog, kPageXml, 1269)->text().toStdString(), home() + "/video");
}

TEST_F(FilesPage, ScreenshotsOfEveryPage)
{
    SetConfigText("copymove_rule_1_active", "yes");
    SetConfigText("copymove_rule_1_type", "2");
    SetConfigText("copymove_rule_1_format", "4");
    SetConfigText("copymove_rule_1_action", "1");
    SetConfigText("copymove_rule_1_path", home() + "/video");
    SetConfigText("download_xml", "yes");
    SetConfigText("basic_video_qa", "1");
    auto dialog = Open();
    // Six pages are pictured here; the Download, iTunes and CD Service pages have screenshot tests
    // of their own.
    const struct {
        int page;
        const char* name;
    } shots[] = {{kPageLogging, "preferences-logging"},     {kPageXml, "preferences-xml"},
                 {kPageAppUpdate, "preferences-appupdate"}, {kPageTranscode, "preferences-transcode"},
                 {kPageFiles, "preferences-files"},         {kPageUpload, "preferences-upload"}};
    for (const auto& shot : shots) {
        // The page must be brought to the front first, or the same page would be captured each
        // time.
        dialog->OnPageButton(shot.page);
        Screenshot(*dialog, shot.name);
    }
}
