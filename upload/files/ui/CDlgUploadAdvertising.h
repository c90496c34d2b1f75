#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 52, "Create Order": the files of an advertising order, one 38-column record each.
class CDlgUploadAdvertising final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUploadAdvertising(QWidget* parent) : CDlgUploadPage(UploadPageKind::Order, parent) {}

    // No edition rule on orders: the accelerated window with permission 82, else the web window.
    void OnUpload() override;
    void UploadOrderHttp(const std::string& title);
    void UploadOrderAspera(const std::string& title);
};

}  // namespace plenk
