// Every page of the main window and of the preferences dialog shows its
// buttons and labels whole: none is narrower than its text (or bitmap) needs.
#include "preferences/logic/PreferenceDialogCore.h"
#include "preferences/pages/CPreferenceDlg.h"
#include "shell/app/AgentPage.h"
#include "shell/widgets/TextFit.h"
#include "tests/shell/app/HttpLoginPage.h"
#include "tests/shell/app/SessionWindowTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

std::string Describe(const QWidget& control, const QString& text, int needed)
{
    return std::string(control.metaObject()->className()) + " \"" + text.toStdString() + "\" is " +
           std::to_string(control.width()) + " wide, needs " + std::to_string(needed);
}

// The buttons and labels shown in `window` that are narrower than their text
// needs: a button its size hint (a bitmap button: its bitmap; a push button:
// its text in its frame, not the style's smallest button), a label its size
// hint, a word-wrapping label its longest word.
std::vector<std::string> ClippedControls(QWidget& window)
{
    std::vector<std::string> clipped;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window)) continue;
        const int needed =
            qobject_cast<QPushButton*>(button) ? NeededTextWidth(*button) : button->sizeHint().width();
        if (button->width() < needed) clipped.push_back(Describe(*button, button->text(), needed));
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        const int needed =
            label->wordWrap() ? NeededTextSize(*label, label->width()).width() : label->sizeHint().width();
        if (label->width() < needed) clipped.push_back(Describe(*label, label->text(), needed));
    }
    return clipped;
}

}  // namespace

class ControlsFitTheirTexts : public SessionWindowTest<HttpLoginPage> {};

TEST_F(ControlsFitTheirTexts, EveryPageOfTheMainWindowAndOfThePreferences)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    WriteFile(m_home / "TranscoderPresets.xml", ReadFile(PLENK_SOURCE_DIR "/tools/transcoder/TranscoderPresets.xml"));
    CreateWindow();
    LogIn();
    ASSERT_TRUE(m_window->IsLoggedIn());
    BoxAnswerer user;

    const std::pair<int, const char*> pages[] = {
        {kPageWelcome, "welcome"},         {kPageDownloadMenu, "download-menu"},
        {kPageUploadMenu, "upload-menu"},  {kPageWatermarkMenu, "tools-menu"},
        {kPageBurnMenu, "burn-menu"},      {kPageWatermarkScanner, "scanner"},
        {kPageTranscoder, "transcoder"},   {kPageBurnAudioCd, "burn-cd"},
        {kPageBurnWatermarkCd, "burn-watermark-cd"}, {kPageCreateRelease, "create-release"},
        {kPageCreateOrder, "create-order"},
    };
    for (auto [code, name] : pages) {
        m_window->ShowPage(code);
        SaveScreenshot(*m_window, QStringLiteral("fit-main-%1.png").arg(QString::fromLatin1(name)));
        EXPECT_EQ(ClippedControls(*m_window), std::vector<std::string>{}) << name;
    }

    CPreferenceDlg preferences;
    preferences.SetHomeFolder(m_home.path());
    preferences.show();
    for (int page = 0; page < kPreferencePageCount; ++page) {
        preferences.OnPageButton(page);
        SaveScreenshot(preferences, QStringLiteral("fit-preferences-%1.png").arg(page));
        EXPECT_EQ(ClippedControls(preferences), std::vector<std::string>{}) << "preferences page " << page;
    }
    preferences.reject();
}
