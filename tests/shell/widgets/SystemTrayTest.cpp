/*
 * Drives the tray icon object through its tooltip, icon, animation, menu and click handling
 * without a real system tray. Create comes first in each test, then SetIconList or BuildTrayMenu
 * where frames or a menu are needed. Clicks are passed straight to OnTrayNotification and their
 * effect is read from the menu and from signal spies. Animation is stepped by hand where the exact
 * frame matters and left to its timer elsewhere. The last test makes its calls from other threads
 * and waits for the tray to take them up.
 */
#include "shell/widgets/CSystemTray.h"
#include "shell/widgets/SkinImages.h"
#include "tests/support/HangGuard.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>
#include <thread>

using namespace plenk;

namespace {
// QIcon has no equality operator, so icons are compared by their pixels at 32 x 32.
QImage ImageOf(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }
}  // namespace

// The test display has no system tray: the icon keeps its state and shows nothing.
TEST(CSystemTrayTest, WorksWithoutASystemTrayAndCutsTheTooltip)
{
    CSystemTray tray;
    const std::string longTip(200, 't');
    ASSERT_TRUE(tray.Create(longTip, SkinIcon(skin::kMainIcon), "PLENK Manager"));
    EXPECT_FALSE(tray.HasSystemTray());
    EXPECT_TRUE(tray.IsHidden());
    // Of the 200 characters the first 127 are kept.
    EXPECT_EQ(tray.TooltipText(), QString(127, 't'));

    EXPECT_TRUE(tray.SetTooltipText("PLENK Manager - " + std::string(200, 'x')));
    // The prefix has 16 characters, so 111 of the 200 x's remain after it: the cut is made at the
    // end.
    EXPECT_EQ(tray.TooltipText().size(), 127);
    EXPECT_TRUE(tray.TooltipText().startsWith("PLENK Manager - xxx"));
    EXPECT_TRUE(tray.SetTooltipText("PLENK Manager - Logged In"));
    EXPECT_EQ(tray.TooltipText(), "PLENK Manager - Logged In");

    // A null icon and resource id 0 are refused with false, and a valid id still works afterwards.
    EXPECT_FALSE(tray.SetIcon(QIcon()));
    EXPECT_FALSE(tray.SetIconResource(0));
    EXPECT_TRUE(tray.SetIconResource(skin::kTrayLoggedIn));
    EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(SkinIcon(skin::kTrayLoggedIn)));
    EXPECT_TRUE(tray.RemoveIcon());
}

TEST(CSystemTrayTest, AnimationCyclesFourFramesAndRestoresTheIcon)
{
    CSystemTray tray;
    const QIcon main = SkinIcon(skin::kMainIcon);
    ASSERT_TRUE(tray.Create("PLENK Manager", main, "PLENK Manager"));
    // Loads the frames that the animation shows; the test after this one leaves the call out.
    ASSERT_TRUE(tray.SetIconList());

    ASSERT_TRUE(tray.Animate());
    EXPECT_TRUE(tray.IsAnimating());
    EXPECT_EQ(tray.CurrentFrame(), 0);
    // Starting at frame 0, five steps pass the last frame and wrap round to 0. No events are
    // processed in this loop, so the timer cannot add steps of its own.
    for (int frame : {1, 2, 3, 0, 1}) {
        tray.StepAnimation();
        EXPECT_EQ(tray.CurrentFrame(), frame);
        EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(SkinIcon(skin::kTrayFrameFirst + frame))) << "frame " << frame;
    }
    // A second start keeps the icon from before the first.
    ASSERT_TRUE(tray.Animate());
    tray.StepAnimation();
    tray.StopAnimation();
    EXPECT_FALSE(tray.IsAnimating());
    // When the second start came, a frame was showing. Had that start saved the current icon, the
    // frame would come back here instead of the main icon.
    EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(main));

    // The timer steps by itself every 300 ms until stopped.
    ASSERT_TRUE(tray.Animate());
    // Each frame stays for 300 ms, long enough for the polling wait to see frame 2; a missed one
    // comes round again.
    EXPECT_TRUE(QTest::qWaitFor([&tray] { return tray.CurrentFrame() == 2; }, plenk::test::kHangGuardMs));
    tray.StopAnimation();
    EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(main));
}

TEST(CSystemTrayTest, WithoutFramesTheTimerRunsAndTheIconStays)
{
    CSystemTray tray;
    const QIcon main = SkinIcon(skin::kMainIcon);
    ASSERT_TRUE(tray.Create("PLENK Manager", main, ""));
    // Starting succeeds without SetIconList: the animation counts as running, but a step has no
    // frame to show.
    ASSERT_TRUE(tray.Animate());
    tray.StepAnimation();
    EXPECT_TRUE(tray.IsAnimating());
    EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(main));
    tray.StopAnimation();
}

TEST(CSystemTrayTest, MenuHasTitleItemsDefaultAndWebSiteItem)
{
    CSystemTray tray;
    ASSERT_TRUE(tray.Create("PLENK Manager", SkinIcon(skin::kMainIcon), "PLENK Manager"));
    ASSERT_TRUE(tray.BuildTrayMenu());
    QList<QAction*> items = tray.Menu()->actions();
    // Asserted rather than expected, because the fixed positions below would read past the end of
    // a shorter list.
    ASSERT_EQ(items.size(), 16);
    EXPECT_NE(qobject_cast<QWidgetAction*>(items[0]), nullptr);
    // Positions count the title at 0 and the separators too, which is why the numbers have gaps.
    const std::pair<int, const char*> expected[] = {
        {1, "User:"},         {2, "About PLENK"},   {6, "Log In"}, {8, "Check For Downloads"},
        {12, "Open Manager"}, {13, "Open WebSite"}, {15, "Exit"}};
    for (const auto& [position, text] : expected) EXPECT_EQ(items[position]->text(), text);
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_FALSE(items[6]->icon().isNull());

    EXPECT_TRUE(tray.SetMenuDefaultItem(CSystemTray::kCmdLogIn));
    EXPECT_EQ(tray.Menu()->defaultAction()->text(), "Log In");
    // No menu item has command 40, so the call reports failure.
    EXPECT_FALSE(tray.SetMenuDefaultItem(40));

    EXPECT_TRUE(tray.RemoveWebSiteItem());
    EXPECT_EQ(tray.Menu()->actions().size(), 15);
    tray.InsertWebSiteItem();
    // actions() returns a copy of the list, so it is fetched again after the removal and
    // insertion. The item is back at position 13, but with a longer text than the one
    // BuildTrayMenu gave it.
    items = tray.Menu()->actions();
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(items[13]->text(), "Open PLENK WebSite");
    EXPECT_EQ(items[13]->data().toInt(), CSystemTray::kCmdOpenWebSite);

    EXPECT_TRUE(tray.SetMenuItemText("User: jane", CSystemTray::kCmdUser));
    // The list holds pointers to the live actions, so a changed text shows without fetching it
    // again.
    EXPECT_EQ(items[1]->text(), "User: jane");
}

TEST(CSystemTrayTest, ClicksOpenTheMenuAndDoubleClickSendsTheDefaultCommand)
{
    CSystemTray tray;
    ASSERT_TRUE(tray.Create("PLENK Manager", SkinIcon(skin::kMainIcon), "PLENK Manager"));
    ASSERT_TRUE(tray.BuildTrayMenu());
    ASSERT_TRUE(tray.SetMenuDefaultItem(CSystemTray::kCmdCheckForDownloads));
    // The spies record only what is emitted after they are made, so they come before the clicks.
    QSignalSpy commands(&tray, &CSystemTray::Command);
    QSignalSpy activity(&tray, &CSystemTray::Activity);

    tray.OnTrayNotification(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tray.Menu()->isVisible());
    tray.OnTrayNotification(QSystemTrayIcon::DoubleClick);
    // The double click closes the menu that the single click opened, and sends the default command
    // in its place.
    EXPECT_FALSE(tray.Menu()->isVisible());
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), CSystemTray::kCmdCheckForDownloads);
    // One for each of the two notifications, whether or not a command followed.
    EXPECT_EQ(activity.count(), 2);

    // Choosing an item goes out through the same Command signal, with that item's own id.
    tray.Menu()->actions()[15]->trigger();
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.at(1).at(0).toInt(), CSystemTray::kCmdExit);
}

// Transfer workers change the tooltip and the animation through the lent pointer.
TEST(CSystemTrayTest, CallsFromAWorkerThreadReachTheTray)
{
    CSystemTray tray;
    const QIcon main = SkinIcon(skin::kMainIcon);
    ASSERT_TRUE(tray.Create("PLENK Manager", main, "PLENK Manager"));
    ASSERT_TRUE(tray.SetIconList());
    std::thread worker([&tray] {
        tray.SetTooltipText("PLENK Manager - Downloading " + std::string(150, 'f'));
        tray.Animate();
    });
    // This thread processes no events while it waits here, so the tray calls must return to the
    // worker without waiting for it, or both would hang.
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([&tray] { return tray.IsAnimating(); }, plenk::test::kHangGuardMs));
    // The worker set the tooltip before it started the animation, so with calls taken in order the
    // tooltip is in place once the animation is seen.
    EXPECT_EQ(tray.TooltipText().size(), 127);
    std::thread([&tray] { tray.StopAnimation(); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&tray] { return !tray.IsAnimating(); }, plenk::test::kHangGuardMs));
    EXPECT_EQ(ImageOf(tray.Icon()), ImageOf(main));
}
