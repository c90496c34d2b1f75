// The scanner page offscreen, scanning with the real watermark library.
#include "shell/widgets/ControlId.h"
#include "tests/platform/optical/CdImages.h"
#include "tests/support/PollUntil.h"
#include "tests/support/QtTestApp.h"
#include "tests/tools/scanner/ScannerFixture.h"
#include "tools/cd/ui/CDlgUploadCD.h"
#include "tools/cd/ui/CdWindowsRipSource.h"
#include "tools/scanner/ui/CDlgWatermarkScanner.h"
#include "tests/support/HangGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace plenk;
using namespace plenk::test;

namespace {

class ScannerPageTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        m_settings.home_folder = m_home.path();
        m_settings.agent_token = kToken;
        m_settings.contact_info_xml = kContactXml;
        m_page.SetSettings(&m_settings);
        m_page.ClearResults();
        m_page.resize(1000, 600);
        m_page.show();
    }

    QString Detail(int id) const { return qobject_cast<QLineEdit*>(FindControl(&m_page, id))->text(); }
    QTreeWidget* List() const { return qobject_cast<QTreeWidget*>(FindControl(&m_page, CDlgWatermarkScanner::kList)); }

    AgentSettings m_settings;
    CDlgWatermarkScanner m_page{nullptr};
};

TEST_F(ScannerPageTest, AddScanAndShowTheFirstRowsDetails)
{
    BoxAnswerer answers;
    m_page.OnStartScan();
    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts()[0], "No audio tracks added to scanner list.");

    QSignalSpy added(&m_page, &CDlgWatermarkScanner::AddFinished);
    m_page.AddFiles({QString::fromStdString(m_marked), QString::fromStdString(m_unmarked)});
    ASSERT_TRUE(added.wait(30000));
    EXPECT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(m_page.SelectedRow(), 0);
    EXPECT_EQ(Detail(1223), "");  // not scanned yet

    QSignalSpy finished(&m_page, &CDlgWatermarkScanner::ScanFinished);
    m_page.OnStartScan();
    m_page.OnStartScan();  // ignored while scanning
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(List()->topLevelItem(0)->text(kScanMark), "True");
    EXPECT_EQ(List()->topLevelItem(1)->text(kScanMark), "False");
    EXPECT_EQ(Detail(1223), "True");
    EXPECT_EQ(Detail(1217), "Jane Doe");
    EXPECT_EQ(Detail(1215), "MV-801/B-17");
    EXPECT_EQ(m_service.requestsOf("GetWatermarkMetadata").size(), 1u);

    const QString folder = QStringLiteral(PLENK_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(m_page.grab().save(folder + "/watermark-scanner.png"));

    m_page.SlideContentPage(true);
    m_page.SlideContentPage(true);  // no second move
    EXPECT_TRUE(m_page.IsSlid());
    EXPECT_TRUE(m_page.grab().save(folder + "/watermark-scanner-slid.png"));
}

// What a scan asked of the detector, seen from the test.
struct ScanProbe {
    std::atomic<int> detected{0};
    std::atomic<bool> released{false};
    std::atomic<bool> tearingDown{false};
};

// The library, counting the files it is asked for; the first one lasts until
// the page is being torn down, and a moment more, as a long file would.
class SlowFirstFileDetector final : public WatermarkDetector {
public:
    explicit SlowFirstFileDetector(ScanProbe& probe) : m_probe(probe) {}
    DetectResult Detect(const std::string& path, int kind) override
    {
        if (++m_probe.detected == 1) {
            PollUntil([this] { return m_probe.tearingDown.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return m_engine.Detect(path, kind);
    }
    void Release() override
    {
        m_engine.Release();
        m_probe.released = true;
    }

private:
    ScanProbe& m_probe;
    QelDllDetector m_engine;
};

// The page goes in the middle of a scan of many files: its worker ends after
// the file it scans and is joined in the teardown, so nothing of the scan
// runs after the delete.
TEST_F(ScannerPageTest, TeardownStopsTheScanAfterTheCurrentFile)
{
    constexpr int kFiles = 8;
    ScanProbe probe;
    auto page = std::make_unique<CDlgWatermarkScanner>(nullptr);
    page->SetSettings(&m_settings);
    page->SetDetectorFactory([&] { return std::make_unique<SlowFirstFileDetector>(probe); });
    QSignalSpy added(page.get(), &CDlgWatermarkScanner::AddFinished);
    page->AddFiles(QStringList(kFiles, QString::fromStdString(m_truncated)));
    ASSERT_TRUE(added.wait(30000));
    ASSERT_EQ(page->List().Count(), kFiles);

    page->OnStartScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.detected > 0; }, kHangGuardMs));
    probe.tearingDown = true;
    page.reset();
    EXPECT_TRUE(probe.released) << "the scan was still running after the delete";
    EXPECT_EQ(probe.detected, 1) << "files scanned after the teardown began";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.detected, 1);
}

TEST_F(ScannerPageTest, RemoveAsksAndSelectsTheNewFirstRow)
{
    QSignalSpy added(&m_page, &CDlgWatermarkScanner::AddFinished);
    m_page.AddFiles({QString::fromStdString(m_marked), QString::fromStdString(m_unmarked)});
    ASSERT_TRUE(added.wait(30000));
    std::string copy = m_page.List().Row(0)[kScanPath];
    BoxAnswerer answers(true);
    m_page.OnRemoveFile();
    ASSERT_EQ(answers.Texts().size(), 1u);
    EXPECT_EQ(answers.Texts()[0], "Are you sure you want to remove this file?");
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_EQ(m_page.SelectedRow(), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(m_marked));
}

}  // namespace

namespace {

// "Add From CD" through the real track choice and rip windows on an image
// drive: each ripped track becomes a row the scanner can read.
TEST_F(ScannerPageTest, AddFromCdRipsTheChosenTracksIntoRows)
{
    const auto image = MakeCdImage(m_media, "scan", {4, 3});
    ::setenv("PLENK_CD_IMAGES", image.cue.c_str(), 1);
    CdWindowsRipSource source([this] { return m_settings; }, &m_page, PLENK_LIBRARY_DIR);
    m_page.SetCdRipSource(&source);
    // The track choice comes up modal: add its (checked) tracks.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* choice = qobject_cast<CDlgUploadCD*>(QApplication::activeModalWidget())) {
            poll.stop();
            qobject_cast<QAbstractButton*>(FindControl(choice, CDlgUploadCD::kAdd))->click();
        }
    });
    poll.start(50);
    qobject_cast<QAbstractButton*>(FindControl(&m_page, CDlgWatermarkScanner::kAddFromCd))->click();
    ::unsetenv("PLENK_CD_IMAGES");
    ASSERT_EQ(m_page.List().Count(), 2);
    for (int row = 0; row < 2; ++row) {
        const ScanRow& values = m_page.List().Row(row);
        EXPECT_EQ(values[kScanFormat], "WAV");
        EXPECT_EQ(values[kScanFileName], "Track0" + std::to_string(row + 1));  // the disc names none
        EXPECT_EQ(std::filesystem::path(values[kScanPath]).parent_path(),
                  std::filesystem::path(m_home / "data/tmp/upload"));
        int status = 0;
        RunCommand("sndfile-info '" + values[kScanPath] + "'", &status);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(m_page.SelectedRow(), 0);
}

}  // namespace
