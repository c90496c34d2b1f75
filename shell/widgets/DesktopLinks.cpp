#include "shell/widgets/DesktopLinks.h"

#include "core/util/DesktopOpener.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QFile>
#include <QString>

namespace plenk {
namespace {

// The toolkit takes a handler per scheme, none for "any": the schemes a
// window of the programs may link to.
const char* const kLinkSchemes[] = {"http", "https", "file",   "ftp", "sftp", "mailto",
                                    "news", "tel",   "callto", "sms", "sip",  "irc"};

}  // namespace

bool OpenUrlWithDesktop(const QUrl& url)
{
    const QByteArray target = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    return OpenWithDesktop(target.toStdString());
}

DesktopLinkHandler::DesktopLinkHandler()
{
    for (const char* scheme : kLinkSchemes) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

DesktopLinkHandler::~DesktopLinkHandler()
{
    // The toolkit keeps a bare pointer: taken back before this object goes.
    for (const char* scheme : kLinkSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopLinkHandler::Open(const QUrl& url) { OpenUrlWithDesktop(url); }

}  // namespace plenk
