#pragma once
#include "preferences/pages/PreferencePage.h"

class QComboBox;

namespace plenk {

// The Logging page: how many days the daily logs are kept.
class CPrefLoggingPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 376;
    explicit CPrefLoggingPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;

private:
    QComboBox* m_cbKeepLogs;
};

}  // namespace plenk
