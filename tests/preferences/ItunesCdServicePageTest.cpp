// The iTunes and CD Service pages in the dialog, through the settings file.
#include "core/settings/SettingsFile.h"
#include "tests/preferences/PreferenceDialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::PreferenceDialog;

namespace {

// Serves two pages, so the tests name the page with each control instead of using a bound helper.
class PagesThroughTheFile : public PreferenceDialog {
protected:
    // Presses OK; the number of questions asked (1: something changed).
    size_t PressOk(CPreferenceDlg& dialog)
    {
        m_boxes.Clear();
        dialog.OnOK();
        // Accepting is checked inside the helper, so it suits only presses that should pass
        // validation.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return m_boxes.Texts().size();
    }
};

}  // namespace

TEST_F(PagesThroughTheFile, SwitchedOnMoveWithoutFolderShowsItEmptyAndStoresTheDefaultOnceSwitchedOn)
{
    // The move is on but no folder is stored. Opening must show that as it is, because filling in
    // the default here would turn an untouched OK into a change.
    SetConfigText("move_Audio_to_iTunes", "yes");
    auto dialog = Open();
    EXPECT_EQ(PageControl<QLineEdit>(*dialog, kPageItunes, 1066)->text(), "");
    EXPECT_EQ(PressOk(*dialog), 0u);
    EXPECT_EQ(ConfigText("iTunes_Audio_Directory"), "");

    // Written before the dialog is opened again, since the controls are filled from the file at
    // that point.
    SetConfigText("move_Audio_to_iTunes", "no");
    dialog = Open();
    // Only the user's switch from off to on supplies the default folder name, and that counts as
    // the one change saved below.
    PageControl<QCheckBox>(*dialog, kPageItunes, 1065)->click();
    EXPECT_EQ(PageControl<QLineEdit>(*dialog, kPageItunes, 1066)->text(), "PLENK");
    EXPECT_EQ(PressOk(*dialog), 1u);
    EXPECT_EQ(ConfigText("iTunes_Audio_Directory"), "PLENK");
    // The media library's playlist is the stored name.
    AgentSettings settings;
    ASSERT_TRUE(LoadAgentSettings(settings));
    EXPECT_EQ(settings.iTunes_Audio_Directory, "PLENK");
    // The file's "yes" is loaded as the number 1.
    EXPECT_EQ(settings.move_Audio_to_iTunes, 1);
}

TEST_F(PagesThroughTheFile, UncheckingMoveClearsRemoveAndRetypedFolderIsDropped)
{
    SetConfigText("move_Audio_to_iTunes", "yes");
    SetConfigText("iTunes_Audio_Directory", "Deliveries");
    SetConfigText("iTunes_remove_Audio_download", "yes");
    auto dialog = Open();
    auto* move = PageControl<QCheckBox>(*dialog, kPageItunes, 1065);
    auto* folder = PageControl<QLineEdit>(*dialog, kPageItunes, 1066);
    auto* remove = PageControl<QCheckBox>(*dialog, kPageItunes, 1067);
    // An unsaved text, used to see what switching the move off and on does to it.
    folder->setText("Typed");
    // Switching off clears the remove option as well as disabling it, because removing the
    // download depends on the move.
    move->click();
    EXPECT_FALSE(remove->isChecked());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(folder->isEnabled());
    // Switching on again refills the folder from the stored setting, so "Typed" gives way to
    // "Deliveries". The remove box is enabled but was cleared by the first click.
    move->click();
    EXPECT_EQ(folder->text(), "Deliveries");
    EXPECT_TRUE(remove->isEnabled());
    // The dialog is saved with the move off: both switches become "no", while the folder name
    // survives for the next time.
    move->click();
    EXPECT_EQ(PressOk(*dialog), 1u);
    EXPECT_EQ(ConfigText("move_Audio_to_iTunes"), "no");
    EXPECT_EQ(ConfigText("iTunes_remove_Audio_download"), "no");
    EXPECT_EQ(ConfigText("iTunes_Audio_Directory"), "Deliveries");
}

TEST_F(PagesThroughTheFile, EmbedId3OffGreysThePrimaryImageWithoutClearingIt)
{
    auto dialog = Open();
    auto* id3 = PageControl<QCheckBox>(*dialog, kPageItunes, 1560);
    auto* image = PageControl<QCheckBox>(*dialog, kPageItunes, 1471);
    // The click below is meant to switch the option off, so the test stops here unless both boxes
    // start checked.
    ASSERT_TRUE(id3->isChecked() && image->isChecked());
    id3->click();
    EXPECT_FALSE(image->isEnabled());
    // Disabled but still checked, unlike the remove option of the move. The stored "1" therefore
    // outlives the parent option.
    EXPECT_TRUE(image->isChecked());
    EXPECT_EQ(PressOk(*dialog), 1u);
    EXPECT_EQ(ConfigText("mp3_id3_sync"), "0");
    EXPECT_EQ(ConfigText("mp3_id3_image_sync"), "1");
}

TEST_F(PagesThroughTheFile, StoredMoveOffKeepsRemoveCheckedButDisabled)
{
    // The remove option is stored on while the move is off. Filling the page only disables the
    // box; clearing happens on a click alone, otherwise merely opening the dialog would alter the
    // setting.
    SetConfigText("iTunes_remove_Audio_download", "yes");
    auto dialog = Open();
    auto* remove = PageControl<QCheckBox>(*dialog, kPageItunes, 1067);
    EXPECT_TRUE(remove->isChecked());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(PressOk(*dialog), 0u);
    EXPECT_EQ(ConfigText("iTunes_remove_Audio_download"), "yes");
}

TEST_F(PagesThroughTheFile, CdServiceNameAndRightsSociety)
{
    // Each row checks a service name and a society code together. Service names match without
    // regard to case, so "musicbrainz" selects MusicBrainz, yet an untouched save keeps the stored
    // spelling.
    struct Case {
        const char* service;
        const char* society;
        const char* shownService;  // "" for no selection
        // Null demands index -1, as for code 12. An empty string only demands empty text, which a
        // blank entry also gives, as for code 0.
        const char* shownSociety;  // null for no selection
        size_t questions;
        const char* writtenService;
        const char* writtenSociety;
    } cases[] = {
        {"", "2", "MusicBrainz", "BMI", 0, "", "2"},
        {"MusicBrainz", "0", "MusicBrainz", "", 0, "MusicBrainz", "0"},
        {"musicbrainz", "12", "MusicBrainz", nullptr, 0, "musicbrainz", "12"},
        {"discogs", "abc", "", "", 0, "discogs", "abc"},
    };
    for (const Case& c : cases) {
        SetConfigText("cd_service_name", c.service);
        SetConfigText("music_autoFill_rights_society", c.society);
        auto dialog = Open();
        auto* service = PageControl<QComboBox>(*dialog, kPageCdService, 1322);
        auto* society = PageControl<QComboBox>(*dialog, kPageCdService, 1535);
        EXPECT_EQ(service->currentText().toStdString(), c.shownService) << c.service;
        if (c.shownSociety)
            EXPECT_EQ(society->currentText().toStdString(), c.shownSociety) << c.society;
        else
            EXPECT_EQ(society->currentIndex(), -1) << c.society;
        EXPECT_FALSE(service->isEnabled());  // the lookup is off
        EXPECT_EQ(PressOk(*dialog), c.questions) << c.service << " " << c.society;
        EXPECT_EQ(ConfigText("cd_service_name"), c.writtenService);
        EXPECT_EQ(ConfigText("music_autoFill_rights_society"), c.writtenSociety);
    }
}

TEST_F(PagesThroughTheFile, TypedTimeCodeIsStoredWithColonsAndCaseOnlyEditsAreNot)
{
    SetConfigText("ad_autoFill", "1");
    SetConfigText("ad_autofill_language", "english");
    auto dialog = Open();
    auto* som = PageControl<QLineEdit>(*dialog, kPageCdService, 1264);
    ASSERT_TRUE(som->isEnabled());
    som->setFocus();
    // Typing starts at the cursor, so it is put at the beginning for the first digit to fill the
    // first place.
    som->setCursorPosition(0);
    // Sent as key presses so that the edit's own input handling applies: 01020304 becomes
    // 01:02:03:04.
    QTest::keyClicks(som, QStringLiteral("01020304"));
    // Differs from the stored text in case alone and is not saved, in contrast to the host on the
    // Connect page, where case counts.
    Retype(PageControl<QLineEdit>(*dialog, kPageCdService, 1561), "ENGLISH");
    // At most four digits for the years.
    auto* year = PageControl<QLineEdit>(*dialog, kPageCdService, 1564);
    // Enabled by hand because a disabled edit takes no key presses.
    year->setEnabled(true);
    Retype(year, "20x245");
    // The x is dropped, 2, 0, 2 and 4 fill the four places, and the final 5 no longer fits.
    EXPECT_EQ(year->text(), "2024");
    // Emptied again so that the typed year plays no part in the save.
    year->setText(QString());
    EXPECT_EQ(PressOk(*dialog), 1u);
    EXPECT_EQ(ConfigText("ad_autofill_som"), "01:02:03:04");
    // A time code left untouched is stored as an empty text, without bare colons.
    EXPECT_EQ(ConfigText("ad_autofill_lom"), "");
    EXPECT_EQ(ConfigText("ad_autofill_language"), "english");
}

TEST_F(PagesThroughTheFile, AutoFillOffDisablesTheFieldsButKeepsThem)
{
    SetConfigText("ad_autofill_producer", "Studio");
    // Only the music group is switched on, so the producer field of the other group is disabled
    // while the director field is usable.
    SetConfigText("music_autoFill", "1");
    auto dialog = Open();
    auto* producer = PageControl<QLineEdit>(*dialog, kPageCdService, 1358);
    auto* director = PageControl<QLineEdit>(*dialog, kPageCdService, 1568);
    EXPECT_FALSE(producer->isEnabled());
    EXPECT_EQ(producer->text(), "Studio");
    EXPECT_TRUE(director->isEnabled());
    // Switching the music group off disables its field, but the box 1560 must stay enabled.
    PageControl<QCheckBox>(*dialog, kPageCdService, 1471)->click();
    EXPECT_FALSE(director->isEnabled());
    EXPECT_TRUE(PageControl<QCheckBox>(*dialog, kPageCdService, 1560)->isEnabled());
    EXPECT_EQ(PressOk(*dialog), 1u);
    EXPECT_EQ(ConfigText("music_autoFill"), "0");
    // A disabled field keeps its text through a save that changes another setting.
    EXPECT_EQ(ConfigText("ad_autofill_producer"), "Studio");
}

TEST_F(PagesThroughTheFile, Screenshots)
{
    // These switches enable the dependent fields, so the pictures show both pages in use.
    SetConfigText("move_Audio_to_iTunes", "yes");
    SetConfigText("use_cd_service", "yes");
    SetConfigText("ad_autoFill", "1");
    SetConfigText("ad_autofill_som", "00:00:10:00");
    SetConfigText("music_autoFill_rights_society", "2");
    auto dialog = Open();
    dialog->OnPageButton(kPageItunes);
    Screenshot(*dialog, "preferences-itunes");
    dialog->OnPageButton(kPageCdService);
    Screenshot(*dialog, "preferences-cdservice");
}
