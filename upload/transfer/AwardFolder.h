#pragma once
#include <string>

// The award editions' folder: where the files that the service renamed are
// placed once committed, and the checks made before anything goes there.
namespace plenk {

class UploadProgress;

constexpr char kAwardFolderMissingMessage[] =
    "An error has occurred because the upload folder does not exist, please contact PLENK Support for immediate "
    "assistance.";
constexpr char kAwardFolderSpaceMessage[] =
    "An error has occurred because the upload folder does not have enough available space to continue, please "
    "contact PLENK Support for immediate assistance.";

// The folder named by "//plenk_award_upload_path" in the settings file, with
// a closing "/"; empty when the setting is empty (the shipped default): that
// names no folder, never the file system's root.
std::string AwardUploadFolder(const std::string& homeFolder);

// Creates the folder when missing (its last level only); true when it then is
// a folder that can be entered.
bool EnsureAwardFolder(const std::string& folder);

// The formats (upper-case extension without its dot) that travel over the
// award sender and are committed with the Force operation; case is ignored.
bool IsAwardForceFormat(const std::string& format);

// The HOLVEN start's check of the award folder and of its free space for the
// sum of the files' sizes: the message that refuses the start, or empty.
std::string HolvenStartRefusal(const UploadProgress& progress);

// Where a file committed under `name` goes in `folder`: empty, with a log
// line, unless the name is a plain file name that sanitising leaves as it is
// and the path written stays inside the folder.
std::string AwardTargetPath(const std::string& folder, const std::string& name);

// Why a committed file could not be placed in the award folder.
enum class AwardPlacing { FolderUnavailable, NotAPlainName, NameTaken, MoveFailed };

// What the user is told of `file` (as its row names it), which the service
// committed under `name` and which could not be placed in `folder`: it is
// uploaded, so nothing asks to send it again; why it was not placed, and
// where it was left (`leftAt`).
std::string AwardNotPlacedText(const std::string& file, const std::string& folder, const std::string& name,
                               AwardPlacing why, const std::string& leftAt);

}  // namespace plenk
