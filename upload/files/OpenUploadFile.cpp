/*
 * Checks that a listed path still exists before handing it to the desktop's opener, so a missing
 * file ends in a log entry and false.
 */
#include "upload/files/OpenUploadFile.h"

#include "core/log/Log.h"
#include "core/util/DesktopOpener.h"

#include <sys/stat.h>

namespace plenk {

bool OpenUploadFile(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        WriteLogInfo("OpenUploadFile: the listed file is gone: " + path, PLENK_LOCATION("OpenUploadFile"));
        return false;
    }
    return OpenWithDesktop(path);
}

}  // namespace plenk
