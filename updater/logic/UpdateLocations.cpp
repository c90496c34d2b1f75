/*
 * Builds the local and request paths of an update from the names its dictionary lists. Local paths
 * take only plain names and come back empty as a refusal, which carries on: an empty folder makes
 * UpdateFileLocalPath refuse each file name too.
 */
#include "updater/logic/UpdateLocations.h"

#include "core/http/UrlText.h"
#include "core/util/PathSafety.h"

namespace plenk {

bool IsPlainUpdateName(const std::string& name)
{
    // The sanitiser changes every name that is not one plain component.
    return !name.empty() && name.find(':') == std::string::npos && name.find('\0') == std::string::npos &&
           SanitizePathComponent(name) == name;
}

std::string UpdateFolderPath(const std::string& homeDir, const std::string& updateDirectory)
{
    std::string temporary = homeDir + "/data/tmp";
    if (updateDirectory.empty()) return temporary;
    if (!IsPlainUpdateName(updateDirectory)) return {};
    std::string folder = temporary + "/" + updateDirectory;
    // Checks the joined path as well, so the result does not rest on the name test alone.
    return IsPathInside(temporary, folder) ? folder : std::string();
}

std::string UpdateFileLocalPath(const std::string& updateFolder, const std::string& fileName)
{
    if (updateFolder.empty() || !IsPlainUpdateName(fileName)) return {};
    std::string path = updateFolder + "/" + fileName;
    return IsPathInside(updateFolder, path) ? path : std::string();
}

std::string UpdateFileRequestPath(const std::string& updateDirectory, const std::string& fileName)
{
    std::string path = "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/";
    // "%5C" is a backslash already encoded, so it is added outside PercentEncode, which would
    // encode its percent sign again.
    if (!updateDirectory.empty()) path += PercentEncode(updateDirectory) + "%5C";
    return path + PercentEncode(fileName);
}

}  // namespace plenk
