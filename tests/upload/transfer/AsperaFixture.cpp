/*
 * Runs real accelerated uploads against a private SSH server and a local service, both made anew
 * in SetUp. Tests add files to the shared arrays, build a job that points at them and run it. The
 * last run's view and controller stay in place, so results can be checked until the next run or
 * TearDown.
 */
#include "tests/upload/transfer/AsperaFixture.h"

#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "tests/support/DownloadHome.h"
#include "tests/upload/transfer/SftpTransferHost.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace plenk::test {

void AsperaUploadTest::SetUp()
{
    // A skip returns here with server and service still null and the test body is not run, but
    // TearDown is, so it must not use either of them.
    if (!SshServer::CanRun()) GTEST_SKIP() << "needs root and sshd";
    server = std::make_unique<SshServer>(kPassPhrase);
    service = std::make_unique<LocalService>(data.path());
    ConnectToLocalService(*service);
    UseSftpTransferHost(*server, *service, home.path());

    std::filesystem::create_directories(home / "files");
    settings.home_folder = home.path();
    settings.agent_token = "C0FFEE00-1111-2222-3333-444455556666";
    settings.contact_info_xml = "<ContactSchema><Name>Uploader</Name></ContactSchema>";
    settings.show_ballon_alerts = 1;
    settings.aspera_host = server->hostText();
    settings.aspera_user = server->user();
    settings.aspera_key_identity = server->userKeyPath();
    settings.aspera_key_passphrase = kPassPhrase;
    options = DefaultAsperaUploadOptions(home.path());
    options.userKnownHostsFile.clear();  // only the program's own list counts here
    options.connectTimeout = std::chrono::milliseconds(10000);
    options.stallTimeout = std::chrono::milliseconds(10000);
}

void AsperaUploadTest::TearDown()
{
    // The controller goes first, while the connection settings it ran with are still in force.
    progress.reset();
    SetConnectionSettings({});
}

std::string AsperaUploadTest::AddFile(const std::string& title, long long size)
{
    const int i = fileCount++;
    const std::string path = home / ("files/file" + std::to_string(i) + ".wav");
    WriteRandomFile(path, size);
    arrays->FilePaths[i] = path;
    arrays->FileTitles[i] = title;
    arrays->FileArtists[i] = "Local Band";
    arrays->FileFormats[i] = "WAV";
    arrays->FileMetaTypeIds[i] = "1";
    arrays->FileAssetGuids[i] = CreateGuidText();
    arrays->FileSizes[i] = size;
    return path;
}

AsperaUploadJob AsperaUploadTest::OrdinaryJob(bool release) const
{
    AsperaUploadJob job;
    // The job only borrows the arrays, so they must outlive the run. The count is copied, so files
    // added after this call are not part of the job.
    job.arrays = arrays.get();
    job.fileCount = fileCount;
    job.isRelease = release;
    job.releaseTitle = "Best Of";
    job.uploadToken = CreateGuidText();
    return job;
}

int AsperaUploadTest::RunAspera(AsperaUploadJob job, const std::function<void(AsperaUploadProgress&)>& whileRunning,
                                int seconds)
{
    // The old controller was built on the old view, so it has to go before that view is replaced.
    progress.reset();
    view = std::make_unique<AsperaRecordingView>();
    progress = std::make_unique<AsperaUploadProgress>(*view, settings, std::move(job), options);
    progress->OnInitDialog();
    const int result = RunAsperaLoop(*progress, *view, whileRunning, 50, seconds);
    EXPECT_NE(result, AsperaRecordingView::kNoResult) << "the upload did not end within " << seconds << " s";
    return result;
}

std::string AsperaUploadTest::RemoteFile(const std::string& token, int i) const
{
    const std::string& guid = arrays->FileAssetGuids[i];
    return server->root() + "/" + token + "/" + guid + "/" + guid + "." + arrays->FileFormats[i];
}

std::string AsperaUploadTest::StagingFolder() const { return home / "data/tmp/upload/ASPERA"; }

std::vector<std::string> AsperaUploadTest::StagedNames() const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a staging folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(StagingFolder(), ec))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void AsperaUploadTest::RefuseAssets(const std::vector<std::string>& assetGuids)
{
    RefuseAcceleratedAssets(*service, assetGuids);
}

}  // namespace plenk::test
