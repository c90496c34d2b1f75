#pragma once
#include "core/settings/AgentSettings.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"
#include "tests/upload/transfer/AsperaRecordingView.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/AsperaUploadProgress.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plenk::test {

// An uploader's home whose accelerated host is a real sshd (chrooted, key
// with a pass phrase), the local service checking each committed file where
// the sshd stored it, and the files of one upload.
class AsperaUploadTest : public ::testing::Test {
protected:
    static constexpr char kPassPhrase[] = "accelerate me 7";

    void SetUp() override;
    void TearDown() override;

    // Adds a file of `size` random bytes as the next release audio file.
    std::string AddFile(const std::string& title, long long size);
    // The job for the files added so far.
    AsperaUploadJob OrdinaryJob(bool release) const;
    // Runs the upload as the window would, ticking its timers every 50 ms
    // with `whileRunning` called between ticks, for at most `seconds`; the
    // window's result.
    int RunAspera(AsperaUploadJob job, const std::function<void(AsperaUploadProgress&)>& whileRunning = {},
                  int seconds = 300);
    // Where the sshd stores file `i` of `token`.
    std::string RemoteFile(const std::string& token, int i) const;
    std::string StagingFolder() const;
    // Names in the staging folder, sorted.
    std::vector<std::string> StagedNames() const;
    // Refuses SaveAssetMetaData for these assets.
    void RefuseAssets(const std::vector<std::string>& assetGuids);

    std::unique_ptr<SshServer> server;
    TempDir home, data;
    std::unique_ptr<LocalService> service;
    AgentSettings settings;
    AsperaUploadOptions options;
    std::unique_ptr<TransferFileArrays> arrays = std::make_unique<TransferFileArrays>();
    int fileCount = 0;
    LogCapture log;
    std::unique_ptr<AsperaRecordingView> view;
    std::unique_ptr<AsperaUploadProgress> progress;
};

}  // namespace plenk::test
