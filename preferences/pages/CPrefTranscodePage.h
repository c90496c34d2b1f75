#pragma once
#include "preferences/pages/PreferencePage.h"

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace plenk {

// The Transcode page: whether the converter's command line is shown, and
// the default output folder, which only Browse changes.
class CPrefTranscodePage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 453;
    static constexpr const char* kBrowseTitle = "Select a default output folder...";
    explicit CPrefTranscodePage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    void OnBrowse();

private:
    QCheckBox* m_showCmd;
    QLineEdit* m_editOutputDir;
    QPushButton* m_browse;
    std::string m_strOutputDir;
};

}  // namespace plenk
