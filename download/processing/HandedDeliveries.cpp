#include "download/processing/HandedDeliveries.h"

#include "core/log/Log.h"
#include "core/settings/Folders.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/ProcessingSteps.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "HandedDeliveries";
constexpr const char* kSuffix = ".delivery";
// Processing a recorded delivery again is tried this often; one that ends
// every run (a crash in a step) is then reported failed.
constexpr int kMaxRetries = 2;

// One record: its ids, how often it was processed again, its files, the reply.
struct Record {
    int mediaValueId = 0;
    int releaseId = -1;
    int retries = 0;
    std::string temporaryPath;
    std::string plainPath;
    std::string reply;
};

std::string Folder(const std::string& homeFolder) { return homeFolder + "/data/processing/"; }

std::string RecordPath(const std::string& homeFolder, int mediaValueId)
{
    return Folder(homeFolder) + std::to_string(mediaValueId) + kSuffix;
}

bool Write(const std::string& path, const Record& record)
{
    std::ostringstream text;
    text << record.mediaValueId << '\n'
         << record.releaseId << '\n'
         << record.retries << '\n'
         << record.temporaryPath << '\n'
         << record.plainPath << '\n'
         << record.reply;
    std::string error;
    if (platform::WriteFileAtomically(path, text.str(), &error, 0600)) return true;
    WriteLogError("CDLGDOWNLOAD: Cannot record the delivery handed to processing in " + path + ": " + error,
                  PLENK_LOCATION(kUnit));
    return false;
}

bool Read(const std::string& path, Record& record)
{
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    std::istringstream text(bytes);
    std::string ids[3];
    for (std::string& id : ids)
        if (!std::getline(text, id)) return false;
    if (!std::getline(text, record.temporaryPath) || !std::getline(text, record.plainPath)) return false;
    try {
        record.mediaValueId = std::stoi(ids[0]);
        record.releaseId = std::stoi(ids[1]);
        record.retries = std::stoi(ids[2]);
    } catch (const std::exception&) {
        return false;
    }
    record.reply.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    return !record.temporaryPath.empty();
}

// The record files of the home, by path.
std::vector<std::string> RecordFiles(const std::string& homeFolder)
{
    std::vector<std::string> paths;
    if (!IsResolvedHomeFolder(homeFolder)) return paths;
    for (const std::string& name : platform::FolderEntryNames(Folder(homeFolder)))
        if (name.size() > std::string(kSuffix).size() && name.ends_with(kSuffix))
            paths.push_back(Folder(homeFolder) + name);
    return paths;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The item of one record, on its temporary file under the name the transfer gave it.
std::unique_ptr<DownloadItem> ItemOf(const Record& record, const AgentSettings& settings, bool givenUp)
{
    std::unique_ptr<DownloadItem> item;
    try {
        item = ParseDownloadItemXml(record.reply, settings);
    } catch (const std::exception&) {
        item.reset();
    }
    if (!item || item->parsed != 1 || item->MediaValueID != record.mediaValueId) {
        item = std::make_unique<DownloadItem>();
        item->path_error = "its delivery reply cannot be read again";
    }
    item->MediaValueID = record.mediaValueId;
    item->ReleaseID = record.releaseId;
    item->temporary_path = record.temporaryPath;
    item->state = kItemDownloaded;
    // Processing renames the file first; a run killed after that left it under the plain name.
    const std::string renamed = DownloadedFileName(record.temporaryPath);
    if (!Exists(record.temporaryPath) && renamed != record.temporaryPath && Exists(renamed))
        platform::RenameNoReplace(renamed, record.temporaryPath);
    if (!item->path_error.empty()) return item;
    if (givenUp)
        item->path_error = "its processing came to no end in " + std::to_string(kMaxRetries + 1) + " runs";
    else if (!Exists(record.temporaryPath))
        item->path_error = "its downloaded file " + record.temporaryPath + " is gone";
    return item;
}

}  // namespace

void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (!IsResolvedHomeFolder(homeFolder)) return;
    mkdir((homeFolder + "/data").c_str(), 0755);
    mkdir(Folder(homeFolder).c_str(), 0700);
    Write(RecordPath(homeFolder, item.MediaValueID),
          {item.MediaValueID, item.ReleaseID, 0, item.temporary_path, DecryptedAlongPath(item), item.delivery_reply});
}

void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item)
{
    if (IsResolvedHomeFolder(homeFolder)) unlink(RecordPath(homeFolder, item.MediaValueID).c_str());
}

std::vector<std::string> HandedDeliveryFiles(const std::string& homeFolder)
{
    std::vector<std::string> files;
    for (const std::string& path : RecordFiles(homeFolder)) {
        Record record;
        if (!Read(path, record)) continue;
        files.push_back(record.temporaryPath);
        files.push_back(DownloadedFileName(record.temporaryPath));
        if (!record.plainPath.empty()) files.push_back(record.plainPath);
    }
    return files;
}

std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings)
{
    std::vector<std::unique_ptr<DownloadItem>> items;
    for (const std::string& path : RecordFiles(settings.home_folder)) {
        Record record;
        if (!Read(path, record)) {
            WriteLogError("CDLGDOWNLOAD: Dropped the unreadable record " + path, PLENK_LOCATION(kUnit));
            unlink(path.c_str());
            continue;
        }
        // Counted before the try, so that a delivery that ends every run is given up.
        const bool givenUp = record.retries >= kMaxRetries;
        ++record.retries;
        Write(path, record);
        std::unique_ptr<DownloadItem> item = ItemOf(record, settings, givenUp);
        if (item->path_error.empty())
            WriteLogInfo("CDLGDOWNLOAD: Processing again the delivery " + std::to_string(record.mediaValueId) +
                             " that an earlier run left unfinished",
                         PLENK_LOCATION(kUnit));
        else
            WriteLogError("CDLGDOWNLOAD: The delivery " + std::to_string(record.mediaValueId) +
                              " that an earlier run left unfinished fails: " + item->path_error,
                          PLENK_LOCATION(kUnit));
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace plenk
