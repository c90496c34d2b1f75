#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 50, "Create Release": the files of a release, one 72-column record each.
class CDlgUpload final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUpload(QWidget* parent);

    // Edit Info and a double click in the list: the metadata editor over the
    // selected rows (one selected: every row, starting on it); after OK the
    // rows take the edited values.
    void OnEditInfo();
    // True when the upload may go on; otherwise the sender was told which
    // files need an artist (one message, one log line per file).
    bool CheckArtists();

    // The edition's ID rules, then the accelerated window with permission 82,
    // else the web window.
    void OnUpload() override;
    void UploadReleaseHttp(const std::string& title, bool releaseFlag);
    void UploadReleaseAspera(const std::string& title, bool releaseFlag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace plenk
