#pragma once
#include "shell/app/pages/PlaceholderPage.h"

namespace plenk {

// The transcoder page.
class CDlgTranscoder final : public PlaceholderPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 437;
    explicit CDlgTranscoder(QWidget* parent) : PlaceholderPage(kTemplateId, "Trascoder", parent) {}

    void ResetPage() {}
    void OnPageAction() override;  // starts the transcode
};

}  // namespace plenk
