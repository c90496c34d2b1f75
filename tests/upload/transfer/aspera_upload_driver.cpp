// Runs one accelerated upload the way the window does, without a display,
// so that a test can stop it the hard way (kill -9) part-way through.
// Usage: aspera_upload_driver <settings file>
// The settings file holds "key=value" lines: home, service (host:port),
// sftp_host, sftp_user, sftp_key, pass_phrase, rate_kbit, token, and one
// "file=<path>|<asset GUID>|<title>" line per file (WAV release audio);
// "cancel_at_percent=<n>" cancels the upload once the running file reached n%.
// Prints "result <n>" at the end.
#include "core/settings/ConnectionSettings.h"
#include "tests/upload/transfer/AsperaRecordingView.h"
#include "upload/transfer/AsperaUploadProgress.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

using namespace plenk;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: aspera_upload_driver <settings file>\n");
        return 2;
    }
    std::map<std::string, std::string> values;
    auto arrays = std::make_unique<TransferFileArrays>();
    int fileCount = 0;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key != "file") {
            values[key] = value;
            continue;
        }
        const auto bar1 = value.find('|'), bar2 = value.find('|', bar1 + 1);
        arrays->FilePaths[fileCount] = value.substr(0, bar1);
        arrays->FileAssetGuids[fileCount] = value.substr(bar1 + 1, bar2 - bar1 - 1);
        arrays->FileTitles[fileCount] = value.substr(bar2 + 1);
        arrays->FileArtists[fileCount] = "Local Band";
        arrays->FileFormats[fileCount] = "WAV";
        arrays->FileMetaTypeIds[fileCount] = "1";
        ++fileCount;
    }

    ConnectionSettings connection;
    connection.protocol = "http";
    connection.host = values["service"].substr(0, values["service"].find(':'));
    connection.port = values["service"].substr(values["service"].find(':') + 1);
    SetConnectionSettings(connection);

    AgentSettings settings;
    settings.home_folder = values["home"];
    settings.agent_token = "C0FFEE00-1111-2222-3333-444455556666";
    settings.contact_info_xml = "<ContactSchema><Name>Uploader</Name></ContactSchema>";
    settings.aspera_host = values["sftp_host"];
    settings.aspera_user = values["sftp_user"];
    settings.aspera_key_identity = values["sftp_key"];
    settings.aspera_key_passphrase = values["pass_phrase"];
    settings.uploadAccelSpeed = std::atoi(values["rate_kbit"].c_str());

    AsperaUploadJob job;
    job.arrays = arrays.get();
    job.fileCount = fileCount;
    job.isRelease = true;
    job.releaseTitle = "Interrupted";
    job.uploadToken = values["token"];
    AsperaUploadOptions options = DefaultAsperaUploadOptions(settings.home_folder);
    options.userKnownHostsFile.clear();

    plenk::test::AsperaRecordingView view;
    AsperaUploadProgress progress(view, settings, std::move(job), options);
    progress.OnInitDialog();
    const int cancelAt = values.count("cancel_at_percent") ? std::atoi(values["cancel_at_percent"].c_str()) : -1;
    bool cancelled = false;
    const int result = plenk::test::RunAsperaLoop(
        progress, view,
        [&](AsperaUploadProgress& running) {
            if (cancelled || cancelAt < 0 || running.Status().percent < cancelAt) return;
            cancelled = true;
            running.OnCancelUploads();
        },
        50, 600);
    std::printf("result %d\n", result);
    return 0;
}
