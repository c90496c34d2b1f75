#pragma once
#include <string>

namespace plenk {

// Where the files of an update go and where they come from. The service's
// names (UpdateDirectory, FileName) must each be one plain name: no "/",
// "\", ":", control characters, "." or "..", at most 255 bytes.
bool IsPlainUpdateName(const std::string& name);

// <home>/data/tmp, and below it the folder named by UpdateDirectory (the
// temporary folder itself when that is empty). Empty when the name is not plain.
std::string UpdateFolderPath(const std::string& homeDir, const std::string& updateDirectory);

// The update folder + "/" + name; empty when the name is not plain or the
// path would leave the update folder.
std::string UpdateFileLocalPath(const std::string& updateFolder, const std::string& fileName);

// The request path of one update file: the handler's path, then the folder
// and the name, each percent-encoded, joined by an encoded "\" as the
// service expects.
std::string UpdateFileRequestPath(const std::string& updateDirectory, const std::string& fileName);

// The full installer and its detached signature.
constexpr const char* kInstallerRequestPath = "/PLENK.WebApp.Public/App/InstallPlenkApp";
constexpr const char* kInstallerSignatureRequestPath = "/PLENK.WebApp.Public/App/InstallPlenkApp.sig";
constexpr const char* kInstallerFileName = "InstallPlenkApp";

}  // namespace plenk
