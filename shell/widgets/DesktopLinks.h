#pragma once
#include <QObject>
#include <QUrl>

namespace plenk {

// Opens `url` with the desktop's program for it through the program's one
// child start (core/util/DesktopOpener.h), a local file by its path.
// True when the opener started.
bool OpenUrlWithDesktop(const QUrl& url);

// While it lives, the toolkit's own opener (QDesktopServices::openUrl: a
// label's or a text browser's link, a box's link) opens the usual schemes
// with OpenUrlWithDesktop. Left to itself the toolkit starts the opener as a
// process of its own, with the variables this program set for itself only.
// Made right after the application object in each program's start, and gone
// before it.
class DesktopLinkHandler final : public QObject {
    Q_OBJECT
public:
    DesktopLinkHandler();
    ~DesktopLinkHandler() override;

public slots:
    // Called by name by the toolkit's opener.
    void Open(const QUrl& url);
};

}  // namespace plenk
