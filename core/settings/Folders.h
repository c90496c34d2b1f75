#pragma once
#include <string>

namespace plenk {

// Registry values of the install folder and the download folder, machine
// hive first; the user hive only when the machine hive has no such key.
// The out-parameter changes only on success; values over 1024 bytes fail.
bool GetInstallDirFromRegistry(std::string& folder);
bool GetDownloadDirFromRegistry(std::string& folder);

// The default home folder: the program's folder when it is writable (a
// self-contained install), else $XDG_DATA_HOME/PLENKAPP (created when
// missing). The out-parameter changes only on success.
bool GetDefaultInstallDir(std::string& folder);

// <home>/data/download, when that folder exists.
bool GetDefaultDownloadDir(const std::string& homeFolder, std::string& folder);

// The home folder every program uses: PLENK_HOME when set, else the
// registry's install folder, else the default above. Empty when none exists.
std::string ResolveHomeFolder();

// A home folder every clean-up may work below: an absolute path of an
// existing folder other than the root. An empty, relative or missing home
// would turn "<home>/data/tmp" into a folder of the root or of wherever the
// program was started.
bool IsResolvedHomeFolder(const std::string& homeFolder);

// <home>/data/config/config.xml
std::string SettingsFilePath(const std::string& homeFolder);

}  // namespace plenk
