/*
 * Locates files by where the running code was loaded from; a folder that cannot be found comes
 * back empty.
 */
#include "platform/process/ProgramFolder.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace plenk::platform {

std::string ProgramFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string FolderOfSymbol(const void* symbol)
{
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code ec;
    // The loader may report a relative or linked name; canonical gives the real absolute path.
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return path.parent_path().string();
}

std::string UserOrShippedFile(const std::string& userFile, const std::string& shippedFolder)
{
    std::error_code ec;
    // An empty folder must stop here, else the shipped path would be "/" plus the name, at the
    // root.
    if (std::filesystem::is_regular_file(userFile, ec) || shippedFolder.empty()) return userFile;
    const std::string shipped = shippedFolder + "/" + std::filesystem::path(userFile).filename().string();
    return std::filesystem::is_regular_file(shipped, ec) ? shipped : userFile;
}

}  // namespace plenk::platform
