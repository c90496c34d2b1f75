#pragma once
#include "core/settings/AgentSettings.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/UploadProgress.h"
#include "upload/transfer/UploadProgressView.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plenk::test {

// The window as the controller drives it, recorded.
class RecordingView final : public UploadProgressView {
public:
    void SetCaption(const std::string& text) override { caption = text; }
    void SetCurrentFileLabel(const std::string& text) override { fileLabel = text; }
    void SetFileBar(int position, const std::string& text) override { fileBar = position; }
    void SetOverallBar(int position, const std::string& text) override { overallBar = position; }
    void SetTimeText(const std::string& text) override {}
    void SetRateText(const std::string& text) override {}
    void InsertRow(int row, const std::string& text) override { rows[row] = text; }
    void SetRowText(int row, const std::string& text) override
    {
        rowTexts[row] = text;
        rowHistory.push_back("row " + std::to_string(row) + ": " + text);
    }
    void SetRowBar(int row, int position) override {}
    void DeleteAllRows() override { rows.clear(); }
    void EnableCancel(bool enabled) override {}
    void StartTimer(int id, int periodMs) override { timers.insert(id); }
    void StopTimer(int id) override { timers.erase(id); }
    void StartTrayAnimation() override {}
    void SetTrayTooltip(const std::string& text) override {}
    void RestoreTrayIcon() override {}
    void ShowBalloon(const std::string& text) override { balloons.push_back(text); }
    bool AskCancel(const std::string& question) override { return true; }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void OfferClose() override { closeOffered = true; }
    void HideWindow() override {}
    void EndWindow(int endResult, int delayMs) override
    {
        result = endResult;
        timers.clear();
    }
    void WakeWindow() override {}

    std::string caption, fileLabel;
    int fileBar = 0, overallBar = 0;
    std::map<int, std::string> rows, rowTexts;
    std::vector<std::string> rowHistory;  // "row <n>: <text>", in order
    std::set<int> timers;
    std::vector<std::string> balloons, messages;
    bool closeOffered = false;
    int result = 1;  // none yet
};

// An uploader's home, the local service (storing what arrives), tinyproxy
// with BasicAuth in front of it as the configured proxy, and the files of
// one upload.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void UseProxyPassword(const std::string& password);
    // Adds a file of `size` random bytes as the next audio file of the upload.
    std::string AddFile(const std::string& name, long long size);
    // The stored copy of the file that SaveAssetMetaData announced n-th (0-based).
    std::string StoredFile(std::size_t n) const;
    std::string ProxyLog() const;
    // Runs the whole upload as the window would, ticking its timers (every
    // 50 ms, at most `ticks` times), with `whileRunning` called between
    // ticks; the window's result (1 while it has not ended).
    int RunUpload(UploadWorkers workers, UploadPath expectedPath, bool release,
                  const std::function<void(UploadProgress&)>& whileRunning = {}, int ticks = 6000);

    TempDir home, data, proxyDir;
    LocalService service{data.path()};
    int proxyPort = 0;
    std::unique_ptr<ServerProcess> proxy;
    AgentSettings settings;
    std::unique_ptr<TransferFileArrays> arrays = std::make_unique<TransferFileArrays>();
    int fileCount = 0;
    LogCapture log;
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<UploadProgress> progress;
};

}  // namespace plenk::test
