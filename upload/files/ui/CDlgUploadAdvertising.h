#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 52, "Create Order": the files of an advertising order, one 38-column record each.
class CDlgUploadAdvertising final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUploadAdvertising(QWidget* parent) : CDlgUploadPage(UploadPageKind::Order, parent) {}
};

}  // namespace plenk
