/*
 * Fills a few widgets with sample content, shows them and saves a picture of each as a PNG. Save
 * does the common part: it grabs the window, writes the file and reads it back to check its size.
 * What the pictures show is compared with nothing, so a wrong drawing does not fail the test.
 */
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "tests/support/QtTestApp.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace plenk;

// Writes pictures of the toolkit's windows into the build folder, for a person to look at.
namespace {

void Save(QWidget& window, const char* name)
{
    const QString path = ScreenshotPath(name);
    const QImage image = window.grab().toImage();
    // A failed assertion leaves Save only, not the calling test, which goes on to the next window.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // Reading the file back proves that it decodes. The sizes agree at a device pixel ratio of 1,
    // as the picture counts device pixels and the window logical ones.
    EXPECT_EQ(QImage(path).size(), window.size());
}
}  // namespace

TEST(ScreenshotTest, WritesMessageBoxesWaitPopUpAndProgressList)
{
    struct Box {
        const char* file;
        const char* text;
        int buttons;
        int icon;
    };
    const Box boxes[] = {
        {"messagebox-error.png", "The file could not be found.", kButtonsOk, kIconError},
        {"messagebox-question.png", "Do you want to log off from PLENK Manager now?", kButtonsYesNo, kIconQuestion},
        {"messagebox-information.png",
         "A new version of PLENK Manager is available. Press OK to update now or MORE INFO to read about it.",
         kButtonsOkCancelMoreInfo, kIconInformation},
    };
    for (const Box& b : boxes) {
        CPlenkMessageBoxDlg box;
        box.SetMessageText(b.text);
        box.SetButtons(b.buttons);
        box.SetIcon(b.icon);
        box.show();
        Save(box, b.file);
    }

    CDlgDownloadChild wait;
    wait.SetMessageText("Please Wait, Logging into PLENK...");
    wait.show();
    Save(wait, "wait-popup.png");

    CProgressListCtrl list;
    list.InitQueueColumns();
    const std::pair<const char*, int> files[] = {
        {"Spot_30s_final.wav", 100}, {"Release_track01.mp3", 64}, {"Promo_video_HD.mov", 12}, {"Cover.jpg", 0}};
    int row = 0;
    for (const auto& [file, percent] : files) {
        list.InsertRow(row, file);
        list.InsertProgress(row);
        list.SetProgressPos(row, percent);
        // Zero stands for a failed transfer here: Cover.jpg reads "Failed", while 64 gives "64%".
        list.SetProgressText(row, percent == 0 ? "Failed" : std::to_string(percent) + "%");
        ++row;
    }
    list.resize(420, 140);
    list.show();
    Save(list, "progress-list.png");
}
