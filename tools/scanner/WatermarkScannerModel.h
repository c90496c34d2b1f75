#pragma once
// The scanner page without its window: the list of copies, the one worker
// that adds files to it or scans them, and "Add From CD". The worker never
// touches the list: what it made is handed over on the window's thread
// (through `post`), where the list changes and the view hears of it.
#include "core/util/PostToWindow.h"
#include "core/media/CdRipSource.h"
#include "tools/scanner/WatermarkScanList.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plenk {

struct AgentSettings;

// What the page shows. Every call comes on the window's thread.
class ScannerPageView {
public:
    virtual ~ScannerPageView() = default;
    virtual void ShowWait(const std::string& text) = 0;
    // Rows `first` to the end were added; `wasEmpty`: the list had none before.
    virtual void RowsAdded(int first, bool wasEmpty, bool overLimit) = 0;
    virtual void RowScanned(int index) = 0;
    virtual void ScanEnded() = 0;
};

class WatermarkScannerModel final {
public:
    WatermarkScannerModel(ScannerPageView& view, PostToWindow post);
    ~WatermarkScannerModel();
    // The window calls this before it goes: the worker ends after the file it
    // adds or scans and is joined, so nothing is posted to the window after.
    void StopWorker();
    WatermarkScannerModel(const WatermarkScannerModel&) = delete;
    WatermarkScannerModel& operator=(const WatermarkScannerModel&) = delete;

    // The detector of the next scans (the watermark library unless replaced).
    void SetDetectorFactory(std::function<std::unique_ptr<WatermarkDetector>()> factory);

    // <home>/data/tmp takes the copies; the list is made on the first add.
    // False (nothing started) while the worker runs.
    bool AddFiles(const std::string& homeFolder, const std::vector<std::string>& paths);
    // "Add From CD" on the window's thread: the track choice, then the rip
    // into <home>/data/tmp/upload/, each ripped track a row at the end of the
    // list. False when nothing was ripped (cancelled, failed) or the worker runs.
    bool AddFromCd(const std::string& homeFolder, CdRipSource& source);
    // Scans every row, asking the service with the log-in of `settings`.
    // False while the worker runs or with no rows.
    bool StartScan(const AgentSettings& settings);

    bool IsAdding() const { return m_adding; }
    bool IsScanning() const { return m_scanning; }
    bool IsRipping() const { return m_ripping; }
    bool HasList() const { return m_list != nullptr; }
    // The list; call only when HasList().
    WatermarkScanList& List() { return *m_list; }
    const WatermarkScanList& List() const { return *m_list; }
    int Count() const { return m_list ? m_list->Count() : 0; }

private:
    void EnsureList(const std::string& homeFolder);
    void WaitForWorker();

    ScannerPageView& m_view;
    PostToWindow m_post;
    std::function<std::unique_ptr<WatermarkDetector>()> m_detectorFactory;
    std::unique_ptr<WatermarkScanList> m_list;
    std::jthread m_worker;  // the add or scan worker
    std::atomic<bool> m_adding{false};
    std::atomic<bool> m_scanning{false};
    bool m_ripping = false;  // the rip window is up
};

}  // namespace plenk
