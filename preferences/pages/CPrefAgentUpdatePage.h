#pragma once
#include "preferences/pages/PreferencePage.h"

class QComboBox;

namespace plenk {

// The App Update page: how often the update check asks.
class CPrefAgentUpdatePage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 397;
    explicit CPrefAgentUpdatePage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;

private:
    QComboBox* m_cbCheckFrequency;
};

}  // namespace plenk
