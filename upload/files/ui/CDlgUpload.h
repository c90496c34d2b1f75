#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 50, "Create Release": the files of a release, one 72-column record each.
class CDlgUpload final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUpload(QWidget* parent) : CDlgUploadPage(UploadPageKind::Release, parent) {}

    // The edition's ID rules, then the accelerated window with permission 82,
    // else the web window.
    void OnUpload() override;
    void UploadReleaseHttp(const std::string& title, bool releaseFlag);
    void UploadReleaseAspera(const std::string& title, bool releaseFlag);
};

}  // namespace plenk
