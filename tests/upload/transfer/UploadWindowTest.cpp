// The upload window offscreen over the chunked upload, through tinyproxy to
// the local service, and over the HOLVEN upload's end.
#include "core/settings/SettingsFile.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTaskbarNotifier.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "tests/support/QtTestApp.h"
#include "tests/upload/transfer/UploadFixture.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/CDlgUploadProgress.h"
#include "upload/transfer/ChunkedUpload.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

using namespace plenk;
using namespace plenk::test;

namespace {

bool WaitFor(const std::function<bool()>& done, int seconds = 120)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

void Save(QWidget& window, const char* name)
{
    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(window.grab().toImage().save(folder + "/" + name));
}

class UploadWindowTest : public UploadTest {};

}  // namespace

TEST_F(UploadWindowTest, UploadsAndEndsWithTheResult)
{
    const std::string path = AddFile("Single", 3 * kUploadChunkSize);
    CDlgUploadProgress window(settings, UploadJob{arrays.get(), 1, true, "Best Of"});
    QSignalSpy finished(&window, &QDialog::finished);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadAllNoRelease);
    EXPECT_EQ(window.FileLabel()->text(), "Uploading: Local Band - Single");
    EXPECT_EQ(window.OverallBar()->text(), "100% Complete");
    EXPECT_EQ(window.windowTitle(), "Uploading  1 of 1 To PLENK");
    EXPECT_EQ(Md5sum(StoredFile(0)), Md5sum(path));
    EXPECT_EQ(window.Notifier()->Text().toStdString(), "Upload Compete:\nSingle\nLocal Band\n");
}

TEST_F(UploadWindowTest, EscapeAsksAndACancelStopsEveryLaterFile)
{
    for (const char* name : {"First", "Second", "Third"}) AddFile(name, 8 * kUploadChunkSize);
    // Each chunk takes a while, so the first file is still under way.
    service.setReply("UploadAssetData", "<Success>true</Success>", 200, true, 0, 0.5);
    BoxAnswerer answerer(false);
    CDlgUploadProgress window(settings, UploadJob{arrays.get(), 3, false, "Best Of"});
    QSignalSpy finished(&window, &QDialog::finished);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return service.requestsOf("UploadAssetData").size() >= 2; }));
    EXPECT_EQ(window.List()->rowCount(), 3);
    EXPECT_EQ(window.List()->ProgressBar(0)->text(), "Uploading...");
    EXPECT_EQ(window.List()->ProgressBar(1)->text(), "Queued");
    Save(window, "upload-window.png");

    // Enter does nothing; Escape asks, and "No" keeps the upload going.
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_EQ(answerer.Texts()[0], "Are you sure you want to cancel all uploads?");
    QTest::qWait(300);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(window.Progress().WorkerRunning());

    answerer.SetAnswer(true);
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadCancelled);
    EXPECT_FALSE(window.Progress().WorkerRunning());
    // The later two files never reached the service.
    EXPECT_EQ(service.requestsOf("SaveAssetMetaData").size(), 1u);
    EXPECT_EQ(service.requestsOf("AbortUploadNew").size(), 1u);
    EXPECT_TRUE(service.requestsOf("CommitUploadNew").empty());
    EXPECT_EQ(window.Progress().FileUploadResults()[0], kFileResultCancelled);
    EXPECT_EQ(window.Progress().FileUploadResults()[2], kFileResultCancelled);
}

// Escape while a file's commit is on its way: the row says "Cancelling..."
// until the commit's answer comes, which counts the file as uploaded; the
// later file is never sent.
TEST_F(UploadWindowTest, EscapeDuringACommitAwaitsItsAnswer)
{
    for (const char* name : {"First", "Second"}) AddFile(name, kUploadChunkSize);
    service.setReply("CommitUploadNew", "<MediaID>44</MediaID>", 200, true, 1, 5);  // past the cancel's short wait
    BoxAnswerer answerer(true);
    CDlgUploadProgress window(settings, UploadJob{arrays.get(), 2, false, "Best Of"});
    QSignalSpy finished(&window, &QDialog::finished);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return !service.requestsOf("CommitUploadNew").empty(); }));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_EQ(answerer.Texts().size(), 1u);
    EXPECT_TRUE(
        WaitFor([&] { return finished.count() == 1 || window.List()->ProgressBar(0)->text() == "Cancelling..."; }));
    EXPECT_EQ(finished.count(), 0) << "the window waits for the commit's answer";
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadCancelled);
    EXPECT_EQ(window.Progress().FileUploadResults()[0], kFileResultUploaded);
    EXPECT_EQ(window.Progress().FileUploadResults()[1], kFileResultCancelled);
    EXPECT_EQ(service.requestsOf("SaveAssetMetaData").size(), 1u);
    EXPECT_TRUE(service.requestsOf("AbortUploadNew").empty());
}

// A HOLVEN upload whose files need more room than the award folder has (one
// of them a 15 TiB sparse file): the message, no upload, and a Close button
// that ends the window as cancelled.
TEST_F(UploadWindowTest, RefusedHolvenStartOffersClose)
{
    TempDir award;
    ASSERT_TRUE(EnsureHomeLayout(home.path()));
    ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", award.path()));
    AddFile("Nominee Mix", 1000);
    const std::string huge = AddFile("Nominee Master", 0);
    std::filesystem::resize_file(huge, 15ll << 40);
    settings.is_holven = 1;

    BoxAnswerer answerer(true);
    CDlgUploadProgress window(settings, UploadJob{arrays.get(), 2, false, "N-1"});
    QSignalSpy finished(&window, &QDialog::finished);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return answerer.Texts().size() == 1; }));
    EXPECT_EQ(answerer.Texts()[0], kAwardFolderSpaceMessage);
    QTest::qWait(300);
    EXPECT_FALSE(window.Progress().WorkerRunning());
    EXPECT_EQ(window.List()->ProgressBar(1)->text(), "Queued");
    EXPECT_TRUE(window.CancelButton()->isEnabled());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(service.requests().empty());
    Save(window, "upload-award-refused.png");

    // Enter does nothing; Close ends the window as cancelled.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0);
    QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadCancelled);
}

// The HOLVEN end's release commit, held by the service, never holds the
// window's thread: a timer of that thread keeps ticking all along.
TEST_F(UploadWindowTest, TheWindowsThreadNeverWaitsForTheReleaseCommit)
{
    TempDir award;
    ASSERT_TRUE(EnsureHomeLayout(home.path()));
    ASSERT_TRUE(WriteConfigValue(home.path(), "plenk_award_upload_path", award.path()));
    AddFile("Nominee Mix", 1000);
    settings.is_holven = 1;
    service.setReply("CommitRelease", "<ReleaseID>31</ReleaseID>", 200, true, 1, 6.0);

    CDlgUploadProgress window(settings, UploadJob{arrays.get(), 1, false, "N-1"});
    QSignalSpy finished(&window, &QDialog::finished);
    QTimer ticker;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestGap{};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    ticker.start(50);
    window.open();
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].toInt(), kUploadAllNoRelease);
    ASSERT_EQ(service.requestsOf("CommitRelease").size(), 1u);
    // Far below the 6 s the service held the call.
    EXPECT_LT(longestGap, std::chrono::seconds(2));
}
