#pragma once
#include "shell/app/pages/CDlgUploadPage.h"

namespace plenk {

// The order upload page.
class CDlgUploadAdvertising final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUploadAdvertising(QWidget* parent) : CDlgUploadPage("Create Order", parent) {}
};

}  // namespace plenk
