/*
 * Decides whether and where a committed file may be placed in the award folder, and words the
 * messages for when it may not. Nothing here moves a file: callers get a path, a refusal text or a
 * yes or no. Before an upload, HolvenStartRefusal checks the folder and its free space; after a
 * commit, AwardTargetPath checks the name the service gave. Details go to the log, while the
 * returned texts are meant for the user.
 */
#include "upload/transfer/AwardFolder.h"

#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "platform/text/AsciiCase.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace plenk {
namespace {

// Entries must be lower case and without a dot, because IsAwardForceFormat lowers the format
// before it searches here.
constexpr std::array<const char*, 16> kAwardForceFormats = {"jpg", "jpeg", "png", "xlsx", "ppt", "pprx", "bmp", "pdf",
                                                            "doc", "docx", "xls", "pptx", "dwg", "psd",  "ai",  "txt"};

}  // namespace

std::string AwardUploadFolder(const std::string& homeFolder)
{
    const std::string folder = ReadConfigValue(homeFolder, "//plenk_award_upload_path");
    return folder.empty() ? folder : folder + "/";
}

bool EnsureAwardFolder(const std::string& folder)
{
    if (folder.empty()) {
        WriteLogError("DlgUploadProgress: No award upload folder is set (plenk_award_upload_path).",
                      UploadProgressLocation());
        return false;
    }
    std::error_code error;
    // A folder that already exists is no error here, but a missing parent is, since only the last
    // level is created.
    std::filesystem::create_directory(folder, error);
    if (error) {
        WriteLogError("DlgUploadProgress: The award upload folder " + folder + " cannot be created: " + error.message(),
                      UploadProgressLocation());
        return false;
    }
    // Existing is not enough: the folder must also be one this process can enter.
    if (!IsEnterableFolder(folder)) {
        WriteLogError("DlgUploadProgress: The award upload folder " + folder + " is not a usable folder.",
                      UploadProgressLocation());
        return false;
    }
    return true;
}

bool IsAwardForceFormat(const std::string& format)
{
    const std::string lower = platform::Lower(format);
    return std::find(kAwardForceFormats.begin(), kAwardForceFormats.end(), lower) != kAwardForceFormats.end();
}

std::string HolvenStartRefusal(const UploadProgress& progress)
{
    const std::string folder = AwardUploadFolder(progress.Settings().home_folder);
    // The sum is kept in 64 bits: three files of 1 GiB make 3221225472 bytes, more than a 32-bit
    // int holds.
    std::int64_t total = 0;
    for (int i = 0; i < progress.FileCount(); ++i) total += GetFileSize64(progress.Arrays().FilePaths[i]);
    // The folder comes before the space check, which needs an existing folder to measure.
    if (!EnsureAwardFolder(folder)) return kAwardFolderMissingMessage;
    std::string detail;
    if (!CheckDiskSpace(total, folder, detail)) {
        WriteLogError("DlgUploadProgress: Not enough space in the award upload folder for " + std::to_string(total) +
                          " bytes. " + detail,
                      UploadProgressLocation());
        return kAwardFolderSpaceMessage;
    }
    return {};
}

std::string AwardTargetPath(const std::string& folder, const std::string& name)
{
    // The path is cut to the limit before it is checked, so the check covers exactly the path that
    // is returned.
    const std::string target = CutToPathLimit(folder + name);
    // A name that sanitising would change is refused, not corrected, so a file never lands under a
    // name the service did not give. The log line shows the sanitised form.
    if (name.empty() || SanitizePathComponent(name) != name || !IsPathInside(folder, target)) {
        WriteLogError("DlgUploadProgress: The service's file name '" + SanitizePathComponent(name) +
                          "' is not a plain name inside the award upload folder " + folder +
                          ": the file stays where it is.",
                      UploadProgressLocation());
        return {};
    }
    return target;
}

std::string AwardNotPlacedText(const std::string& file, const std::string& folder, const std::string& name,
                               AwardPlacing why, const std::string& leftAt)
{
    // A name that is no plain file name is shown as the log shows it.
    const std::string shown = why == AwardPlacing::NotAPlainName ? SanitizePathComponent(name) : name;
    std::string reason;
    // There is no default case, so each AwardPlacing value needs its own text here; one without
    // would leave the reason blank in the message.
    switch (why) {
        case AwardPlacing::FolderUnavailable:
            reason = "the folder is not available";
            break;
        case AwardPlacing::NotAPlainName:
            reason = "that is not a plain file name";
            break;
        case AwardPlacing::NameTaken:
            reason = "the folder already holds a file or folder of that name, which was left as it is";
            break;
        case AwardPlacing::MoveFailed:
            reason = "the file could not be moved there";
            break;
    }
    return "\"" + file + "\" has been uploaded to PLENK, but it could not be placed in the award folder " +
           (folder.empty() ? std::string("(none is set)") : "\"" + folder + "\"") + " under the name \"" + shown +
           "\" PLENK gave it: " + reason + ". It has been left at \"" + leftAt +
           "\"; there is no need to upload it again.";
}

}  // namespace plenk
