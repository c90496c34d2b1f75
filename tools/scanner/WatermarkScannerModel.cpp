/*
 * Runs the scanner page's jobs: adding files, ripping from a CD and scanning the rows. Adding and
 * scanning share one worker thread, while the rip runs on the caller's thread. m_adding and
 * m_scanning are set before the worker starts and cleared in the last step it posts, so a new job
 * is refused until the window's thread has taken in the old one's results. The worker passes its
 * rows and wait texts on as copies or shared objects inside posted closures.
 */
#include "tools/scanner/WatermarkScannerModel.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/util/GuardedWork.h"
#include "core/webservices/WebServicesDownload.h"

namespace plenk {
namespace {
constexpr const char* kUnit = "DlgWatermarkScanner";
}

WatermarkScannerModel::WatermarkScannerModel(ScannerPageView& view, PostToWindow post)
    : m_view(view), m_post(std::move(post)), m_detectorFactory([] { return std::make_unique<QelDllDetector>(); })
{
}

WatermarkScannerModel::~WatermarkScannerModel() { StopWorker(); }

void WatermarkScannerModel::StopWorker()
{
    // The stop is seen only between files, so the join can last as long as the file in hand. A
    // worker never started, or already joined, is passed over.
    m_worker.request_stop();
    WaitForWorker();
}

void WatermarkScannerModel::WaitForWorker()
{
    if (m_worker.joinable()) m_worker.join();
}

void WatermarkScannerModel::SetDetectorFactory(std::function<std::unique_ptr<WatermarkDetector>()> factory)
{
    m_detectorFactory = std::move(factory);
}

void WatermarkScannerModel::EnsureList(const std::string& homeFolder)
{
    if (!m_list) m_list = std::make_unique<WatermarkScanList>(homeFolder + "/data/tmp");
}

bool WatermarkScannerModel::AddFiles(const std::string& homeFolder, const std::vector<std::string>& paths)
{
    if (m_adding || m_scanning) return false;
    WaitForWorker();
    EnsureList(homeFolder);
    m_adding = true;
    // The worker fills a list of its own, which the closure posted below keeps alive until its
    // rows are appended on the window's thread.
    auto added = std::make_shared<WatermarkScanList>(homeFolder + "/data/tmp");
    m_worker = std::jthread([this, paths, added](std::stop_token stop) {
        WatermarkScanList::AddResult result;
        RunGuarded(
            [&] {
                result = added->AddFiles(
                    paths,
                    [this](const std::string& path) {
                        m_post([this, text = "Please Wait Adding file:\n" + path] { m_view.ShowWait(text); });
                    },
                    stop);
            },
            "Adding files", PLENK_LOCATION(kUnit));
        m_post([this, added, result] {
            // Taken before the rows go in: with 3 rows present and 2 added, `first` is 3 and the
            // new rows are 3 and 4.
            const int first = m_list->Count();
            for (const ScanRow& row : added->Rows()) m_list->Append(row);
            m_adding = false;
            m_view.RowsAdded(first, first == 0, result.overLimit);
        });
    });
    return true;
}

bool WatermarkScannerModel::AddFromCd(const std::string& homeFolder, CdRipSource& source)
{
    if (m_adding || m_scanning) return false;
    try {
        const std::optional<CdChoice> choice = source.ChooseTracks();
        if (!choice) return false;
        WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: Ripping Selected Files", PLENK_LOCATION(kUnit));
        std::vector<std::string> guids;
        const std::vector<std::string> targets = CdRipTargets(homeFolder, choice->tracks.size(), guids);
        m_ripping = true;
        const auto ripped = source.Rip(*choice, targets);
        m_ripping = false;
        if (!ripped) return false;
        WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: Rip Successful", PLENK_LOCATION(kUnit));
        // Tracks and results are paired by position. A track that was not ripped is passed over,
        // and the list is made only once there is a row for it.
        for (std::size_t i = 0; i < ripped->size() && i < choice->tracks.size(); ++i) {
            if (!(*ripped)[i].ripped) continue;
            EnsureList(homeFolder);
            m_list->AddRipped(choice->tracks[i].name, (*ripped)[i].format, (*ripped)[i].path);
        }
        return true;
    } catch (const std::exception&) {
        // An exception from Rip skips the reset above, so the flag is cleared here too.
        m_ripping = false;
        WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: Add from CD Threw and Exception.", PLENK_LOCATION(kUnit));
        return false;
    }
}

bool WatermarkScannerModel::StartScan(const AgentSettings& settings)
{
    if (m_adding || m_scanning || Count() == 0) return false;
    WaitForWorker();
    m_scanning = true;
    std::shared_ptr<WatermarkDetector> detector = m_detectorFactory();
    m_worker = std::jthread(
        [this, token = settings.agent_token, contact = settings.contact_info_xml, rows = m_list->Rows(),
         detector](std::stop_token stop) {
            const WatermarkLookupCall lookup = [&](const std::string& mark, std::string& reply) {
                return GetWatermarkMetadata(token, contact, mark, reply) == Success;
            };
            RunGuarded(
                [&] {
                    ScanRows(
                        rows, *detector, lookup,
                        [this](int, const ScanRow& row) {
                            // The text is built here because `row` belongs to the worker and may
                            // be gone when the window runs the closure.
                            m_post([this, text = "Please Wait Scanning :\n" + row[kScanFileName]] {
                                m_view.ShowWait(text);
                            });
                        },
                        [this](int index, const ScanRow& row) {
                            m_post([this, index, row] {
                                // The list may be shorter now than when the rows were copied, and
                                // SetRow throws on an index past the end.
                                if (index < m_list->Count()) m_list->SetRow(index, row);
                                m_view.RowScanned(index);
                            });
                        },
                        stop);
                },
                "The watermark scan", PLENK_LOCATION(kUnit));
            m_post([this] {
                m_scanning = false;
                m_view.ScanEnded();
            });
        });
    return true;
}

}  // namespace plenk
