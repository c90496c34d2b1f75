/*
 * Shows the message box, the wait pop-ups and the notifier, then checks their texts, pictures,
 * button places and results. A modal box blocks in its own event loop, so a test posts its clicks
 * and keys with a zero timer before the box runs, and what it posts has to end the box or the call
 * would not return. Controls are found by their number, and pictures are compared with the skin's
 * bitmaps. Whether a text fits is judged by measuring it again with the label's own font and
 * width. Most windows are shown before the checks, as Qt reports the children of a hidden window
 * as not visible.
 */
#include "core/settings/AgentSettings.h"
#include "shell/widgets/CDlgDownloadChild.h"
#include "shell/widgets/CDlgImportFile.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CWaitDlg.h"
#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace plenk;

namespace {
// QImage compares pixel by pixel. Bringing both pictures to one format without alpha leaves only
// the colours to differ.
QImage Rgb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); }

// Runs the box modally and acts on it from inside its own event loop.
int RunBox(CPlenkMessageBoxDlg& box, const std::function<void(CPlenkMessageBoxDlg&)>& act)
{
    // The timer is set before exec() blocks and fires once the box's loop runs. `act` has to end
    // the box.
    QTimer::singleShot(0, &box, [&box, act] { act(box); });
    return box.exec();
}
}  // namespace

TEST(CPlenkMessageBoxDlgTest, LabelSizeFollowsTextLength)
{
    struct Case {
        std::string text;
        int label;
    };
    const std::string accented = "\xC3\xA9";  // one character, two bytes
    // 30 characters in 60 bytes. A count of bytes would pick the long label, as for 60 letters a;
    // the short one is expected, so characters are what counts.
    std::string thirtyAccented;
    for (int i = 0; i < 30; ++i) thirtyAccented += accented;
    // The cases sit on both sides of each limit: up to 30 characters take the short label, 31 to
    // 59 the medium one, 60 and more the long one.
    const Case cases[] = {
        {"", CPlenkMessageBoxDlg::kShortLabel},
        {std::string(30, 'a'), CPlenkMessageBoxDlg::kShortLabel},
        {thirtyAccented, CPlenkMessageBoxDlg::kShortLabel},
        {std::string(31, 'a'), CPlenkMessageBoxDlg::kMediumLabel},
        {std::string(59, 'a'), CPlenkMessageBoxDlg::kMediumLabel},
        {std::string(60, 'a'), CPlenkMessageBoxDlg::kLongLabel},
        {std::string(2000, 'a'), CPlenkMessageBoxDlg::kLongLabel},
    };
    for (const Case& c : cases) {
        CPlenkMessageBoxDlg box;
        box.SetMessageText(c.text);
        box.show();
        for (int id :
             {CPlenkMessageBoxDlg::kShortLabel, CPlenkMessageBoxDlg::kMediumLabel, CPlenkMessageBoxDlg::kLongLabel}) {
            auto* label = qobject_cast<QLabel*>(FindControl(&box, id));
            ASSERT_NE(label, nullptr);
            // Checking all three labels shows that the two others are hidden, not just that the
            // right one appears.
            EXPECT_EQ(label->isVisible(), id == c.label) << c.text.size() << " bytes, label " << id;
            if (id == c.label) {
                EXPECT_EQ(label->text(), QString::fromStdString(c.text));  // never cut
            }
        }
    }
}

TEST(CPlenkMessageBoxDlgTest, IconKindPicksItsBitmap)
{
    // 7 stands for a kind the box has no picture for: it falls back to bitmap 260, that of the
    // information icon.
    const std::pair<int, int> cases[] = {{kIconError, 259}, {kIconQuestion, 258}, {kIconInformation, 260}, {7, 260}};
    for (const auto& [kind, bitmap] : cases) {
        CPlenkMessageBoxDlg box;
        box.SetIcon(kind);
        box.show();
        auto* icon = qobject_cast<QLabel*>(FindControl(&box, CPlenkMessageBoxDlg::kIconLabel));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(Rgb(icon->pixmap()), Rgb(SkinBitmap(bitmap))) << "icon kind " << kind;
        EXPECT_EQ(icon->size(), QSize(60, 60));
    }
}

TEST(CPlenkMessageBoxDlgTest, ButtonSetsShowTheirButtonsOnTheirSlots)
{
    struct Case {
        int set;
        int slotA, slotB, slotC, slotD;  // 0: hidden and disabled
        int bitmapA, bitmapB;            // normal bitmaps of A and B
    };
    // The slots are control ids whose places the buttons take over. A lone OK is button C on slot
    // 1127, the place that button B has in the sets with two buttons.
    const Case cases[] = {
        {kButtonsOk, 0, 0, 1127, 0, 0, 0},
        {kButtonsYesNo, 1128, 1127, 0, 0, 249, 252},
        {kButtonsOkCancel, 1128, 1127, 0, 0, 255, 192},
        {kButtonsOkCancelMoreInfo, 1128, 1127, 0, 1333, 255, 192},
    };
    for (const Case& c : cases) {
        CPlenkMessageBoxDlg box;
        box.SetButtons(c.set);
        box.show();
        const std::pair<CPlenkCBitmapButton*, int> buttons[] = {
            {box.ButtonA(), c.slotA}, {box.ButtonB(), c.slotB}, {box.ButtonC(), c.slotC}, {box.ButtonD(), c.slotD}};
        for (const auto& [button, slot] : buttons) {
            EXPECT_EQ(button->isVisible(), slot != 0) << "set " << c.set << " " << button->objectName().toStdString();
            EXPECT_EQ(button->isEnabled(), slot != 0);
            if (slot != 0) {
                // A shown button has to cover its slot's control exactly, in position and size.
                EXPECT_EQ(button->geometry(), FindControl(&box, slot)->geometry());
            }
        }
        if (c.bitmapA != 0) {
            // Only the button's first 85 by 30 pixels are compared with the bitmap.
            EXPECT_EQ(Rgb(box.ButtonA()->grab()).copy(0, 0, 85, 30), Rgb(SkinBitmap(c.bitmapA)));
        }
    }
}

TEST(CPlenkMessageBoxDlgTest, EachWayOfEndingGivesItsOwnResult)
{
    using Act = std::function<void(CPlenkMessageBoxDlg&)>;
    const Act clickA = [](CPlenkMessageBoxDlg& b) { QTest::mouseClick(b.ButtonA(), Qt::LeftButton); };
    const Act clickB = [](CPlenkMessageBoxDlg& b) { QTest::mouseClick(b.ButtonB(), Qt::LeftButton); };
    const Act clickC = [](CPlenkMessageBoxDlg& b) { QTest::mouseClick(b.ButtonC(), Qt::LeftButton); };
    const Act escape = [](CPlenkMessageBoxDlg& b) { QTest::keyClick(&b, Qt::Key_Escape); };
    const Act enter = [](CPlenkMessageBoxDlg& b) { QTest::keyClick(&b, Qt::Key_Return); };
    const Act close = [](CPlenkMessageBoxDlg& b) { b.close(); };
    struct Case {
        const char* name;
        int set;
        Act act;
        int result;
    };
    // YES gives the same result as OK, and NO the same as CANCEL, so a caller needs one check for
    // all sets. Escape and closing by the caption count as cancel even in the set that has only
    // OK.
    const Case cases[] = {
        {"OK", kButtonsOk, clickC, kIdOk},
        {"Escape on OK", kButtonsOk, escape, kIdCancel},
        {"Enter on OK", kButtonsOk, enter, kIdOk},
        {"caption close", kButtonsOk, close, kIdCancel},
        {"YES", kButtonsYesNo, clickA, kIdOk},
        {"NO", kButtonsYesNo, clickB, kIdCancel},
        {"Escape on Yes/No", kButtonsYesNo, escape, kIdCancel},
        {"OK of OK/Cancel", kButtonsOkCancel, clickA, kIdOk},
        {"CANCEL", kButtonsOkCancel, clickB, kIdCancel},
        {"Enter on OK/Cancel", kButtonsOkCancel, enter, kIdOk},
        {"CANCEL of More info", kButtonsOkCancelMoreInfo, clickB, kIdCancel},
    };
    for (const Case& c : cases) {
        // Each case gets a new box, so no result or button set is carried over from the case
        // before.
        CPlenkMessageBoxDlg box;
        box.SetButtons(c.set);
        EXPECT_EQ(RunBox(box, c.act), c.result) << c.name;
    }
}

TEST(CPlenkMessageBoxDlgTest, ShowPlenkMessageBoxIsTrueOnlyForOk)
{
    const auto answer = [](int set, std::function<void(CPlenkMessageBoxDlg&)> act) {
        // The box is made inside ShowPlenkMessageBox and the test has no pointer to it, so the
        // posted step finds it as the active modal window.
        QTimer::singleShot(0, [act] { act(*qobject_cast<CPlenkMessageBoxDlg*>(QApplication::activeModalWidget())); });
        return ShowPlenkMessageBox("Question?", set, kIconQuestion);
    };
    EXPECT_FALSE(answer(kButtonsOk, [](auto& b) { QTest::keyClick(&b, Qt::Key_Escape); }));
    EXPECT_TRUE(answer(kButtonsYesNo, [](auto& b) { QTest::mouseClick(b.ButtonA(), Qt::LeftButton); }));
    EXPECT_FALSE(answer(kButtonsYesNo, [](auto& b) { QTest::mouseClick(b.ButtonB(), Qt::LeftButton); }));
}

namespace {
// Holds the arguments of the last call and the number of calls. The defaults differ from what the
// test expects, so "unset" turning into an empty path shows that the empty path really was passed.
struct OpenedPage {
    int calls = 0;
    int page = 0;
    AgentSettings* settings = nullptr;
    int mediaId = 0;
    std::string helpPath = "unset";
    int contactListId = 0;
};
OpenedPage g_opened;
void RecordPage(int page, AgentSettings* settings, int mediaId, const std::string& helpPath, int contactListId)
{
    // The right side is built from the old count before the assignment, so `calls` goes up by one
    // while all other fields are replaced.
    g_opened = {g_opened.calls + 1, page, settings, mediaId, helpPath, contactListId};
}
}  // namespace

TEST(CPlenkMessageBoxDlgTest, MoreInfoOpensThePageAndLeavesTheBoxOpen)
{
    // The opener is shared by all boxes, not kept in one. It is set back to null after the run, so
    // later tests do not record into g_opened.
    CPlenkMessageBoxDlg::SetWebPageOpener(&RecordPage);
    AgentSettings settings;
    CPlenkMessageBoxDlg box;
    box.SetButtons(kButtonsOkCancelMoreInfo);
    box.SetSettings(&settings);
    bool stillOpen = false;
    const int result = RunBox(box, [&stillOpen](CPlenkMessageBoxDlg& b) {
        QTest::mouseClick(b.ButtonD(), Qt::LeftButton);
        // Read between the two clicks: after More info the box must still be visible. The click on
        // B then ends it, which lets exec() return with cancel.
        stillOpen = b.isVisible();
        QTest::mouseClick(b.ButtonB(), Qt::LeftButton);
    });
    CPlenkMessageBoxDlg::SetWebPageOpener(nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, kIdCancel);
    // One click has to open the page once. The settings come through as the same pointer, and -1
    // and the empty path stand where the box has no media, contact list or help path to give.
    EXPECT_EQ(g_opened.calls, 1);
    EXPECT_EQ(g_opened.page, 4);
    EXPECT_EQ(g_opened.settings, &settings);
    EXPECT_EQ(g_opened.mediaId, -1);
    EXPECT_EQ(g_opened.helpPath, "");
    EXPECT_EQ(g_opened.contactListId, -1);
}

TEST(CWaitDlgTest, CodesPickTextsAndOtherCodesKeepTheText)
{
    CWaitDlg wait;
    // The order matters: 1 and 6 have no text of their own and are tried after 5, so they must
    // still show the text of 5.
    const std::pair<int, const char*> cases[] = {
        {2, "Please wait, Logging Off... "},      {3, "Please Wait, Acquiring CD Information..."},
        {4, "Please Wait, Adding your video..."}, {5, "Please wait, loading playllist..."},
        {1, "Please wait, loading playllist..."}, {6, "Please wait, loading playllist..."},
    };
    for (const auto& [code, text] : cases) {
        wait.SetWaitMessage(code);
        EXPECT_EQ(wait.MessageText(), QString::fromLatin1(text)) << "code " << code;
    }
}

TEST(CWaitPopupTest, PopUpsShowTheirTextAndTheInformationIcon)
{
    CDlgDownloadChild download;
    ASSERT_TRUE(download.Create());
    download.SetMessageText("Please Wait, Logging into PLENK...");
    // This pop-up is neither created nor shown: a text can be set and read back without a window.
    CDlgImportFile import;
    import.SetMessageText("Adding files");
    download.show();
    EXPECT_EQ(download.MessageText(), QStringLiteral("Please Wait, Logging into PLENK..."));
    EXPECT_EQ(import.MessageText(), QStringLiteral("Adding files"));
    EXPECT_TRUE(download.EasyMove());
    auto* icon = qobject_cast<QLabel*>(FindControl(&download, 1152));
    ASSERT_NE(icon, nullptr);
    // Bitmap 260 is the one the message box uses for its information icon.
    EXPECT_EQ(Rgb(icon->pixmap()), Rgb(SkinBitmap(260)));
    EXPECT_EQ(download.size(), QSize(449, 111));
}

// A wait pop-up grows for a text longer than its place: a file name without
// blanks, a support number on a line of its own.
TEST(CWaitPopupTest, APopUpHoldsItsWholeText)
{
    // The second text has a file name that word wrapping cannot break, so the pop-up has to grow
    // in width. The third has four lines, so it may need more height.
    const std::string texts[] = {
        "Please wait, Logging Off... ",
        "Please Wait Adding and\ntesting for compatibility with PLENK: "
        "Some_Very_Long_Release_Name_Without_Any_Blanks_In_It_At_All_Final_Mix_2026.wav",
        "Checking Files for download Failed...\nContact Customer Support on 1-800-555-0100 (Toll Free)\n"
        "or 44-20-5550-0100 in Europe\nor at support@plenk.test",
    };
    for (const std::string& text : texts) {
        CDlgImportFile popup;
        ASSERT_TRUE(popup.Create());
        popup.SetMessageText(text);
        popup.show();
        auto* label = qobject_cast<QLabel*>(FindControl(&popup, 1352));
        ASSERT_NE(label, nullptr);
        // A height of 1 << 20 pixels is no limit in practice, so the result is the full height of
        // the wrapped text. Its width comes out larger than the label's if a single word does not
        // fit.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20),
                                                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                               label->text());
        EXPECT_LE(needed.width(), label->contentsRect().width()) << text;
        EXPECT_LE(needed.height(), label->contentsRect().height()) << text;
        // The label may not grow past the pop-up: both have to become larger together.
        EXPECT_TRUE(popup.rect().contains(label->geometry())) << text;
        EXPECT_GE(popup.width(), DialogUnits::ToPixelsX(299));  // never below the template's size
    }
}

// File names and the service's words reach these windows: text that looks
// like markup is shown as it is, never rendered.
TEST(PlainTextTest, MarkupInATextIsShownAsItIs)
{
    const std::string markup = "Could not place <b>x</b>.wav";
    // A QLabel left on automatic format renders a text that this function takes for markup. The
    // check makes sure that the sample is such a text.
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromStdString(markup)));
    // Searches by text because the windows have different controls; null means that no label shows
    // the text unchanged.
    const auto labelShowing = [&](const QWidget& window) -> const QLabel* {
        for (const QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == QString::fromStdString(markup)) return label;
        return nullptr;
    };
    const auto expectPlain = [&](const QWidget& window, const char* name) {
        const QLabel* label = labelShowing(window);
        // An ASSERT leaves only this lambda, so the test goes on to the next window after a
        // failure.
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    };

    for (MessageBoxVariant variant : {MessageBoxVariant::Agent, MessageBoxVariant::Updater}) {
        CPlenkMessageBoxDlg box(nullptr, variant);
        box.SetMessageText(markup);
        box.show();
        expectPlain(box, "message box");
    }
    CDlgDownloadChild wait;
    wait.Create();
    wait.SetMessageText(markup);
    expectPlain(wait, "wait pop-up");
    CTaskbarNotifier notifier(nullptr);
    notifier.Show(markup);
    expectPlain(notifier, "notifier");

    bool checked = false;
    // ShowPlainErrorBox blocks until its box is closed, so the check runs from a timer inside its
    // loop. done(0) closes the box; without it the call would not return.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // Other top-level windows of the test may still exist, hidden or of another type, and
            // are passed over.
            if (box == nullptr || !box->isVisible()) continue;
            expectPlain(*box, "plain error box");
            checked = true;
            box->done(0);
        }
    });
    ShowPlainErrorBox("PLENK Manager", markup);
    // Fails if the timer found no visible box, in which case the check inside it would never have
    // run.
    EXPECT_TRUE(checked);
}

// The box fits its text: the shown label is tall and wide enough for every
// line and ends above the buttons, inside the box. A text too big for the
// screen scrolls in the label's place; any other is shown whole at once.
TEST(CPlenkMessageBoxDlgTest, TheShownLabelHoldsTheWholeText)
{
    std::string lines;
    for (int line = 1; line <= 24; ++line)
        lines += "Line " + std::to_string(line) + ": /home/user/PLENK/data/download/Release_" + std::to_string(line) +
                 "/Track_" + std::to_string(line) + ".wav could not be moved.\n";
    // Two cases are too big for the screen, one by its 24 lines and one by a word of 300
    // characters. "Saved.\nRestart now?" has only 19 characters, few enough for the short label,
    // yet it needs two lines.
    const struct {
        const char* name;
        std::string text;
        int buttons;
        bool scrolls;
    } cases[] = {
        {"outside-period",
         "It is currently outside of the specified download period. Please adjust the Start/End time in your "
         "preferences or your download will begin at the specified Start Time. Would you like to temporarily "
         "override the download limit period? Undelivered media will begin to download immediately.",
         kButtonsYesNo, false},
        {"many-lines", lines, kButtonsOk, true},
        {"two-lines-short", "Saved.\nRestart now?", kButtonsOkCancel, false},
        {"long-path", "Cannot write /home/user/PLENK/data/download/A_Very_Long_Release_Name_Without_Any_Blanks.wav",
         kButtonsOk, false},
        {"one-huge-word", std::string(300, 'x'), kButtonsOkCancelMoreInfo, true},
        {"medium", "The file could not be found on the server, sorry.", kButtonsOk, false},
    };
    for (const auto& c : cases) {
        CPlenkMessageBoxDlg box;
        box.SetMessageText(c.text);
        box.SetButtons(c.buttons);
        box.show();
        SaveScreenshot(box, QStringLiteral("messagebox-fit-%1.png").arg(c.name));
        QLabel* label = nullptr;
        for (int id :
             {CPlenkMessageBoxDlg::kShortLabel, CPlenkMessageBoxDlg::kMediumLabel, CPlenkMessageBoxDlg::kLongLabel}) {
            auto* candidate = qobject_cast<QLabel*>(FindControl(&box, id));
            // Only one of the three labels is visible for a given text, so the loop cannot
            // overwrite the one it found.
            if (candidate->isVisible()) label = candidate;
        }
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_EQ(label->text().toStdString(), c.text);
        // What the label needs for its text at its width, as it draws it.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->contentsRect().width(), 1 << 20),
                                                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                                               label->text());
        EXPECT_LE(needed.width(), label->contentsRect().width()) << c.name;
        EXPECT_LE(needed.height(), label->contentsRect().height()) << c.name;
        // Asks the label for its own measure as well, which takes in its margins besides the text.
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << c.name;

        // The label's place in the box: the label itself, or the area it scrolls in.
        auto* scroll = qobject_cast<QScrollArea*>(label->parentWidget()->parentWidget());
        // A scroll area keeps its widget inside a viewport, so it is the grandparent of a scrolled
        // label. Otherwise the grandparent is null or another kind of widget, and the cast gives
        // null for both.
        EXPECT_EQ(scroll != nullptr, c.scrolls) << c.name;
        const QWidget* place = scroll ? static_cast<QWidget*>(scroll) : label;
        EXPECT_TRUE(box.rect().contains(place->geometry())) << c.name;
        if (scroll) {
            // The bar has to reach the part that sticks out: a label 900 pixels high in a viewport
            // of 300 needs a maximum of at least 600, or its last lines could not be read.
            EXPECT_GE(scroll->verticalScrollBar()->maximum(), label->height() - scroll->viewport()->height());
            EXPECT_GE(scroll->horizontalScrollBar()->maximum(), label->width() - scroll->viewport()->width());
        }
        for (CPlenkCBitmapButton* button : {box.ButtonA(), box.ButtonB(), box.ButtonC(), box.ButtonD()}) {
            if (!button->isVisible()) continue;
            // Compared with the place, not the label, since a scrolled label may be far taller
            // than the box. Hidden buttons are left out, as nothing has to keep clear of them.
            EXPECT_LT(place->geometry().bottom(), button->geometry().top()) << c.name;
            EXPECT_TRUE(box.rect().contains(button->geometry())) << c.name;
        }
    }
}
