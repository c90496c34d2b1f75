/*
 * Drives one upload from start to end without a window: a local service, a proxy with a password
 * in front of it and a temporary home are set up, then RunUpload plays the window's part for an
 * UploadProgress. Files have to be added before the run, since the job is given the arrays
 * together with their count. What the service stored and what the proxy logged can be read
 * afterwards.
 */
#include "tests/upload/transfer/UploadFixture.h"

#include "core/settings/ConnectionSettings.h"
#include "tests/support/DownloadHome.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace plenk::test {

void UploadTest::SetUp()
{
    ConnectToLocalService(service);
    proxyPort = FreeLoopbackPort();
    proxy = StartTinyProxy(proxyDir.path(), proxyPort, "plenk", "s3cret");
    ASSERT_TRUE(proxy->running());
    // Comes after the service connection and the port are set, because it only adds the proxy
    // fields to the settings in force.
    UseProxyPassword("s3cret");

    std::filesystem::create_directories(home / "data/tmp/upload/chunk");
    std::filesystem::create_directories(home / "files");
    settings.home_folder = home.path();
    settings.agent_token = "C0FFEE00-1111-2222-3333-444455556666";
    settings.contact_info_xml = "<ContactSchema><Name>Uploader</Name></ContactSchema>";
    settings.show_ballon_alerts = 1;
}

void UploadTest::TearDown() { SetConnectionSettings({}); }

void UploadTest::UseProxyPassword(const std::string& password)
{
    ConnectionSettings connection = GetConnectionSettings();
    connection.proxy_host = "127.0.0.1";
    connection.proxy_port = std::to_string(proxyPort);
    connection.proxy_user = "plenk";
    connection.proxy_pwd = password;
    SetConnectionSettings(connection);
}

std::string UploadTest::AddFile(const std::string& name, long long size)
{
    const std::string path = home / ("files/" + name);
    WriteRandomFile(path, size);
    // One index serves all six arrays, so a file's details stay together: the first file takes
    // slot 0 and leaves fileCount at 1.
    const int i = fileCount++;
    arrays->FilePaths[i] = path;
    arrays->FileTitles[i] = name;
    arrays->FileArtists[i] = "Local Band";
    arrays->FileFormats[i] = "WAV";
    arrays->FileMetaTypeIds[i] = "1";
    arrays->FileSizes[i] = size;
    return path;
}

std::string UploadTest::StoredFile(std::size_t n) const
{
    // Announcements count in the order they arrived, and the asset token is the stored file's
    // name; with n past the last one the path is empty.
    const auto announced = service.requestsOf("SaveAssetMetaData");
    if (n >= announced.size()) return {};
    return data / ("uploads/" + announced[n]["form"]["assetToken"][0].get<std::string>());
}

int UploadTest::RunUpload(UploadWorkers workers, UploadPath expectedPath, bool release,
                          const std::function<void(UploadProgress&)>& whileRunning, int ticks)
{
    // The previous controller was given a reference to the old view, so it goes first.
    progress.reset();
    view = std::make_unique<RecordingView>();
    const UploadPath path = ChooseUploadPath(settings, GetConnectionSettings());
    EXPECT_EQ(path, expectedPath);
    progress = std::make_unique<UploadProgress>(*view, settings, UploadJob{arrays.get(), fileCount, release, "Best Of"},
                                                std::move(workers), path);
    progress->Start();
    for (int i = 0; i < ticks && view->result == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (whileRunning) whileRunning(*progress);
        // Iterates over a copy, since a timer's handler may stop or start timers and so change the
        // view's set.
        for (int id : std::set<int>(view->timers)) progress->OnTimer(id);
    }
    EXPECT_FALSE(progress->WorkerRunning());
    return view->result;
}

std::string UploadTest::ProxyLog() const { return ReadFile(proxyDir / "tinyproxy.log"); }

}  // namespace plenk::test
