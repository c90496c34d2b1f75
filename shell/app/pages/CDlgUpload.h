#pragma once
#include "shell/app/pages/CDlgUploadPage.h"

namespace plenk {

// The release upload page.
class CDlgUpload final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUpload(QWidget* parent) : CDlgUploadPage("Create Release", parent) {}
};

}  // namespace plenk
