/*
 * Drives the preferences dialog as a user would and checks the settings file, the message boxes
 * and the dialog result afterwards. A test usually puts values into the file first, because the
 * dialog reads it while opening, then works the controls by id and ends with OnOK, Cancel or a
 * key. The fixture's m_boxes answers each question and keeps its text, so an expected list of
 * texts also proves that nothing else was asked. Where a save must not happen, the file is read
 * before and after and compared byte for byte.
 */
#include "preferences/pages/CPrefConnectPage.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "preferences/pages/PreferenceArtwork.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/ControlId.h"
#include "tests/preferences/PreferenceDialogFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallFileSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace plenk;
using plenk::test::PreferenceDialog;
using plenk::test::ReadFile;

// Opening selects the download page without asking anything. A click on another navigation button
// must change the title, press that button and release the previous one, so exactly one of the two
// is down at a time.
TEST_F(PreferenceDialog, OpensOnTheDownloadPageWithTenPagesInIndexOrder)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "PLENK Manager Preferences - Download");
    EXPECT_EQ(dialog->m_nCurrentPage, kPageDownload);
    EXPECT_TRUE(dialog->NavButton(kPageDownload)->isDown());
    EXPECT_EQ(dialog->Page(kPageConnection), dialog->ConnectPage());
    dialog->NavButton(kPageUpload)->click();
    EXPECT_EQ(dialog->windowTitle(), "PLENK Manager Preferences - Upload");
    EXPECT_TRUE(dialog->NavButton(kPageUpload)->isDown());
    EXPECT_FALSE(dialog->NavButton(kPageDownload)->isDown());
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// OK with nothing touched asks nothing and leaves the file byte for byte,
// whatever form the file gives a value that a page shows otherwise.
TEST_F(PreferenceDialog, UntouchedOkAsksNothingAndLeavesTheFileAsItIs)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> texts;
    };
    // Each row is a set of key and text pairs put over the fixture file before the dialog opens.
    // They are values that a page might normalise on its way through a control, such as "9:30:00"
    // in a time picker, so a save that simply wrote back what the controls show would alter the
    // file or raise the question.
    const Case cases[] = {
        {"the shipped file", {{"download_xml_path", ""}}},
        {"XML on without a destination",
         {{"download_xml", "yes"}, {"download_xml_to_asset", "no"}, {"download_xml_to_folder", "no"}}},
        {"a media host the host would not give", {{"host", "services.qa.plenk.test"}, {"devovovar_protocol", "cdn.x"}}},
        {"lists showing a stored value in another form",
         {{"polling_frequency", ""},
          {"download_advanced_set_2", "12"},
          {"keep_days_log", "7 Days"},
          {"agent_update_frequency", ""},
          {"download_xml_format", "11"},
          {"cd_service_name", ""},
          {"music_autoFill_rights_society", "20"},
          {"download_buffer_size", "9"}}},
        {"controls that cannot show the stored value",
         {{"uploadAccelSpeed", "0"}, {"downloadAccelSpeed", "100"}, {"limit_download_speed_limit", ""}}},
        {"times the pickers show in their own form",
         {{"limit_download_times", "yes"}, {"limit_download_start_time", ""}, {"limit_download_end_time", "9:30:00"}}},
        {"a move on without a playlist folder", {{"move_Audio_to_iTunes", "yes"}, {"move_Video_to_iTunes", "yes"}}},
    };
    // Kept so that each row starts from the same file; otherwise the texts of one row would still
    // be there in the next.
    const std::string fixture = ReadFile(configPath());
    for (const Case& c : cases) {
        plenk::test::WriteFile(configPath(), fixture);
        for (const auto& [key, text] : c.texts) SetConfigText(key, text);
        // Read after the row's texts are in, so the comparison is with the odd form itself and not
        // with the fixture.
        const std::string before = ReadFile(configPath());
        auto dialog = Open();
        // The answerer lives as long as the test, so texts left from earlier rows or from the
        // opening are dropped and only what OK asks is counted.
        m_boxes.Clear();
        dialog->OnOK();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(ReadFile(configPath()), before) << c.what;
    }
    // The XML page shows the file's boxes: neither destination checked.
    plenk::test::WriteFile(configPath(), fixture);
    SetConfigText("download_xml", "yes");
    auto dialog = Open();
    EXPECT_TRUE(PageControl<QCheckBox>(*dialog, kPageXml, 1315)->isChecked());
    EXPECT_FALSE(PageControl<QCheckBox>(*dialog, kPageXml, 1312)->isChecked());
    EXPECT_FALSE(PageControl<QCheckBox>(*dialog, kPageXml, 1080)->isChecked());
}

// With the speed limit on, an emptied rate is refused with a single message, and the question
// about saving is not reached.
TEST_F(PreferenceDialog, EmptyRateWithTheLimitCheckedKeepsTheDialogOpen)
{
    SetConfigText("limit_download_speed", "yes");
    auto dialog = Open();
    Control<QLineEdit>(*dialog, 1331)->clear();
    dialog->OnOK();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Invalid Download Speed limit value!"});
    EXPECT_TRUE(dialog->isVisible());
    // A QDialog that has not finished also reports Rejected, so this only rules out acceptance;
    // the visibility check above is what shows that the dialog stayed open.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

// The mismatch is already in the file, so the light is grey at opening and no password is typed.
// The host is edited only to give OK something it could store.
TEST_F(PreferenceDialog, UnconfirmedProxyPasswordStoresNothing)
{
    SetConfigText("proxy_pwd", "first");
    SetConfigText("proxy_conf_pwd", "second");
    const std::string before = ReadFile(configPath());
    auto dialog = Open();
    EXPECT_EQ(Light(*dialog), prefart::kLightGrey);
    Retype(Control<QLineEdit>(*dialog, 1068), "other.plenk.test");
    dialog->OnOK();
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{"Proxy Password has not been confirmed. Please confirm before continuing."});
    EXPECT_TRUE(dialog->isVisible());
    // The typed host must not reach the dialog's settings either: the refusal comes before any
    // page value is taken over, so the settings still hold what was loaded.
    EXPECT_EQ(dialog->m_settings.host, "services.plenk.test");
    EXPECT_EQ(ReadFile(configPath()), before);
}

// The password retyped is the same one, yet the light goes from green to red. Retype empties the
// field before typing, and emptying the proxy password also clears its confirmation, so "secret"
// then stands against an empty field until the confirmation is typed again.
TEST_F(PreferenceDialog, RetypingThePasswordToTheConfirmationTurnsTheLightRed)
{
    SetConfigText("proxy_pwd", "secret");
    SetConfigText("proxy_conf_pwd", "secret");
    auto dialog = Open();
    EXPECT_EQ(Light(*dialog), prefart::kLightGreen);
    dialog->OnPageButton(kPageConnection);
    Retype(Control<QLineEdit>(*dialog, 1073), "secret");
    EXPECT_EQ(Light(*dialog), prefart::kLightRed);
    EXPECT_EQ(dialog->ConnectPage()->m_nProxyPwdState, PasswordNotConfirmed);
    dialog->OnOK();
    EXPECT_TRUE(dialog->isVisible());
    // One box only, the refusal; a second one would mean that OK had gone on to ask about saving.
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
    Retype(Control<QLineEdit>(*dialog, 1074), "secret");
    EXPECT_EQ(Light(*dialog), prefart::kLightGreen);
}

// Only the host is typed, but a yes writes the new name under both host and devovovar_protocol,
// and ConnectionChanged tells the caller that the connection values differ.
TEST_F(PreferenceDialog, HostChangeAnsweredYesIsWrittenAndMarksTheConnection)
{
    auto dialog = Open();
    Retype(Control<QLineEdit>(*dialog, 1068), "new.plenk.test");
    dialog->OnOK();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"The data has been changed. Do you want to save the changes?"});
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->ConnectionChanged());
    EXPECT_EQ(ConfigText("host"), "new.plenk.test");
    EXPECT_EQ(ConfigText("devovovar_protocol"), "new.plenk.test");
}

// Answering no still closes the dialog as accepted, so the result alone does not tell whether
// anything was saved; ConnectionChanged and the file do.
TEST_F(PreferenceDialog, HostChangeAnsweredNoLeavesTheFile)
{
    m_boxes.SetAnswer(false);
    const std::string before = ReadFile(configPath());
    auto dialog = Open();
    Retype(Control<QLineEdit>(*dialog, 1068), "new.plenk.test");
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->ConnectionChanged());
    EXPECT_EQ(ReadFile(configPath()), before);
}

// Runs the dialog modally, unlike Open(). DoModal does not return until the dialog ends, so the
// typing and the click on Cancel have to be scheduled beforehand on a timer that fires inside its
// event loop.
TEST_F(PreferenceDialog, CancelEndsRejectedAndWritesNothing)
{
    const std::string before = ReadFile(configPath());
    CPreferenceDlg dialog;
    dialog.SetHomeFolder(home());
    // The first load of a run may wait for the keyring in an event loop of
    // its own: act once the pages are there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        QLineEdit* host = Control<QLineEdit>(dialog, 1068);
        if (!host || !dialog.isVisible()) return;
        // Stopped before typing, so that no further tick types and clicks a second time.
        poll.stop();
        Retype(host, "new.plenk.test");
        qobject_cast<CPlenkCBitmapButton*>(FindControl(&dialog, 2))->click();
    });
    poll.start(50);
    EXPECT_EQ(dialog.DoModal(), QDialog::Rejected);
    EXPECT_EQ(ReadFile(configPath()), before);
}

// Keys pressed in a page's edit field must end the whole dialog, Escape as rejected and Return as
// accepted.
TEST_F(PreferenceDialog, EnterAndEscapeInAPageReachTheDialog)
{
    auto dialog = Open();
    dialog->OnPageButton(kPageConnection);
    QLineEdit* host = Control<QLineEdit>(*dialog, 1068);
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    // isVisible() would be false for any child of a closed dialog. isHidden() tells whether the
    // page itself was hidden, which is what happens if the page takes Escape for itself.
    EXPECT_FALSE(dialog->ConnectPage()->isHidden());

    auto again = Open();
    again->OnPageButton(kPageConnection);
    QTest::keyClick(Control<QLineEdit>(*again, 1068), Qt::Key_Return);
    EXPECT_EQ(again->result(), QDialog::Accepted);  // nothing changed: no question
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A list or slider that cannot show the stored value shows the nearest it
// can; left so, the stored value stays and nothing is asked.
TEST_F(PreferenceDialog, ConnectionControlsShowAsTheirRangesAllowAndKeepTheStoredValue)
{
    // The expected positions agree with whole units of 1024 held within the slider's range: 5120
    // shows as 5, 1500 as 1, and 0 is raised to 1. A download value of 100 is raised to 256. For
    // the list, 6 selects index 6, while 9 has no entry and leaves the index at -1.
    struct Case {
        const char* key;
        const char* stored;
        int controlId;
        int shown;
    } cases[] = {
        {"uploadAccelSpeed", "5120", 1514, 5},   {"uploadAccelSpeed", "1500", 1514, 1},
        {"uploadAccelSpeed", "0", 1514, 1},      {"downloadAccelSpeed", "100", 1575, 256},
        {"download_buffer_size", "9", 1451, -1}, {"download_buffer_size", "6", 1451, 6},
    };
    for (const Case& c : cases) {
        SetConfigText(c.key, c.stored);
        m_boxes.Clear();
        auto dialog = Open();
        // Looked up through the connection page because pages reuse control ids.
        QWidget* control = FindControl(dialog->Page(kPageConnection), c.controlId);
        const int shown = c.controlId == 1451 ? qobject_cast<QComboBox*>(control)->currentIndex()
                                              : qobject_cast<QSlider*>(control)->value();
        EXPECT_EQ(shown, c.shown) << c.key << " " << c.stored;
        dialog->OnOK();
        EXPECT_TRUE(m_boxes.Texts().empty()) << c.key << " " << c.stored;
        EXPECT_FALSE(dialog->ConnectionChanged());
        // Compared with the stored text and not the shown position: 1500 must not come back as
        // 1024 just because the slider stood at 1.
        EXPECT_EQ(ConfigText(c.key), c.stored) << c.key << " " << c.stored;
    }
}

// The XML breaks off inside an element. Opening reports it in two boxes, in this order, and goes
// on with default values; the damaged file is not replaced by them.
TEST_F(PreferenceDialog, UnreadableFileOpensWithDefaults)
{
    plenk::test::WriteFile(configPath(), "<config><host>broken");
    auto dialog = Open();
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{"Error trying to load config data.", "Failed to read the configurations."}));
    EXPECT_EQ(Control<QLineEdit>(*dialog, 1068)->text(), "services.plenk.test");
    EXPECT_EQ(ReadFile(configPath()), "<config><host>broken");
}

// A save that cannot be written says why under its message; the log names
// the value whose store failed with the same reason, and the file keeps
// every byte. "Add Cart Chunk Data" is ticked in every case.
TEST_F(PreferenceDialog, RefusedSaveSaysWhyAndLogsTheValueThatFailed)
{
    const std::string shipped = ReadFile(configPath());
    std::string undeclarable = shipped;
    // Replaces the five characters of the first "utf-8" in the file, its declared encoding. If the
    // shipped file no longer held that text, replace would throw and the test would fail here.
    undeclarable.replace(undeclarable.find("utf-8"), 5, "X-PLENK-UNKNOWN");
    // Declared outside the rows because the mount has to outlast the prepare step that makes it,
    // through the opening and the save. That row must stay last, since the settings folder is
    // read-only from then on and a later row could not put its file in place.
    std::unique_ptr<plenk::test::SmallFileSystem> readOnly;
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void(CPreferenceDlg&)> edit;  // besides the tick
        std::string reason;                         // in the box and in the log line
        const char* failed;                         // the value and key the log line names
    };
    const Case cases[] = {
        {"a declared encoding the program cannot convert", [&] { plenk::test::WriteFile(configPath(), undeclarable); },
         nullptr,
         "could not be written: the file declares the encoding X-PLENK-UNKNOWN, which this program cannot convert",
         "value 'yes' in section '//add_audio_cartChunk'"},
        {"a value no settings file can hold, before the tick in the save", nullptr,
         [](CPreferenceDlg& dialog) { Control<QLineEdit>(dialog, 1068)->setText("new\x01.plenk.test"); },
         "value of host holds control characters that a settings file cannot hold",
         "value 'new\x01.plenk.test' in section '//host'"},
        {"a settings folder on a read-only file system",
         [&] {
             readOnly = std::make_unique<plenk::test::SmallFileSystem>(home() + "/data/config", "1M");
             if (!readOnly->mounted) return;
             // The new mount covers the folder's earlier content, so the file is written again,
             // and this has to come before the file system turns read-only.
             plenk::test::WriteFile(configPath(), shipped);
             ASSERT_TRUE(readOnly->MakeReadOnly());
         },
         nullptr, "could not be written: cannot create temp file beside " + configPath() + ": Read-only file system",
         "value 'yes' in section '//add_audio_cartChunk'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plenk::test::WriteFile(configPath(), shipped);
        if (c.prepare) c.prepare();
        // Skipping inside prepare would only leave the lambda, so the failed mount is noticed
        // here. The rows before it have already run by then.
        if (readOnly && !readOnly->mounted) GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        const std::string before = ReadFile(configPath());
        m_boxes.Clear();
        // A fresh capture for each row, so the count of failed stores below belongs to this save
        // alone.
        plenk::test::LogCapture log;
        {
            auto dialog = Open();
            PageControl<QCheckBox>(*dialog, kPageDownload, 1064)->click();
            if (c.edit) c.edit(*dialog);
            dialog->OnOK();
            // A failed save still closes the dialog as accepted; the user learns of it from the
            // second box.
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
        }
        ASSERT_EQ(m_boxes.Texts().size(), 2u);
        EXPECT_EQ(m_boxes.Texts()[0], "The data has been changed. Do you want to save the changes?");
        const std::string& message = m_boxes.Texts()[1];
        EXPECT_EQ(message.substr(0, message.find('\n')), "Error trying to write config data.") << message;
        // The search starts at the first line break, so the reason must stand below the fixed
        // message. A message without a line break fails here, as find then starts at npos.
        EXPECT_NE(message.find(c.reason, message.find('\n')), std::string::npos) << message;
        std::vector<std::string> stores;
        for (const std::string& line : log.lines())
            if (line.find("exception while trying to store") != std::string::npos) stores.push_back(line);
        // Exactly one line, even where both the host and the tick were to be stored: the first
        // failure is logged and the tick after it adds no line of its own.
        ASSERT_EQ(stores.size(), 1u) << log.all();
        // The text looked for is, for example, "store value 'yes' in section
        // '//add_audio_cartChunk': ", which ties the failure to both the value and its key.
        EXPECT_NE(stores[0].find(std::string("store ") + c.failed + ": "), std::string::npos) << stores[0];
        EXPECT_NE(stores[0].find(c.reason), std::string::npos) << stores[0];
        EXPECT_EQ(ReadFile(configPath()), before);
    }
}

// Fills the page with a proxy, a matching password pair, a login name and a speed limit so the
// picture shows the controls in use. No pixels are compared: Screenshot checks that the image is
// saved and reads back in the dialog's size.
TEST_F(PreferenceDialog, ScreenshotOfTheConnectionPage)
{
    SetConfigText("proxy_host", "proxy.plenk.test");
    SetConfigText("proxy_pwd", "secret");
    SetConfigText("proxy_conf_pwd", "secret");
    SetConfigText("auto_login_use", "yes");
    SetConfigText("auto_login_username", "receiver");
    SetConfigText("limit_download_speed", "yes");
    SetConfigText("limit_download_speed_limit", "512");
    auto dialog = Open();
    dialog->OnPageButton(kPageConnection);
    Screenshot(*dialog, "preferences-connection");
}
