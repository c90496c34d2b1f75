#pragma once
#include "preferences/pages/PreferencePage.h"

#include <array>

class QCheckBox;

namespace plenk {

// The Upload page: the quality check of added video files and its tests.
class CPrefUploadPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 520;
    explicit CPrefUploadPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;

private:
    void ShowEnabled();
    void EnableTestBoxes(bool on);

    QCheckBox* m_basic;
    QCheckBox* m_advanced;
    std::array<QCheckBox*, 6> m_tests{};
};

}  // namespace plenk
