#pragma once
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

// Page 52, "Create Order": the files of an advertising order, one 38-column record each.
class CDlgUploadAdvertising final : public CDlgUploadPage {
    Q_OBJECT
public:
    explicit CDlgUploadAdvertising(QWidget* parent);

    // Edit Info and a double click in the list: the order editor over the
    // selected rows (one selected: every row, starting on it); after OK the
    // rows take the edited values.
    void OnEditInfo();
    // True when every audio and video spot has its AD ID and spot title;
    // otherwise the sender was told (one message).
    bool CheckRequiredValues();

    // No edition rule on orders: the accelerated window with permission 82, else the web window.
    void OnUpload() override;
    void UploadOrderHttp(const std::string& title);
    void UploadOrderAspera(const std::string& title);
};

}  // namespace plenk
