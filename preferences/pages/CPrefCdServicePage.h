#pragma once
#include "preferences/logic/CdServicePageRules.h"
#include "preferences/pages/PreferencePage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace plenk {

// The CD Service page: the online disc lookup and its service, and the
// default fields of advertising and music videos with their auto-fill
// switches. Nothing here can keep the dialog open.
class CPrefCdServicePage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 378;
    explicit CPrefCdServicePage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;

    void EnableAdFields(bool on);
    void EnableMusicFields(bool on);

private:
    void OnSearchCdServiceClicked();
    CdServicePageControls ReadControls() const;

    QCheckBox* m_useCdService;
    QComboBox* m_service;
    QCheckBox* m_adAutoFill;
    QCheckBox* m_lengthCheck;
    std::array<QLineEdit*, kAdTexts> m_adTexts{};
    QCheckBox* m_musicAutoFill;
    std::array<QLineEdit*, kMusicTexts> m_musicTexts{};
    QComboBox* m_rightsSociety;
    CdServicePageControls m_shown;  // the controls as the fill left them
};

}  // namespace plenk
