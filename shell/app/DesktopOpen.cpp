#include "shell/app/DesktopOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace plenk {

void OpenDownloadFolder(const std::string& folder, const std::string& homeFolder)
{
    const std::string path = folder.empty() ? homeFolder + "/data/download" : folder;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace plenk
