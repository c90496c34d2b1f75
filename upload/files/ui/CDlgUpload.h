#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 50, "Create Release": the files of a release, one 72-column record each.
class CDlgUpload final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUpload(QWidget* parent) : CDlgUploadPage(UploadPageKind::Release, parent) {}
};

}  // namespace plenk
