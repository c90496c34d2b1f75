#pragma once
#include "preferences/logic/FilesPageRules.h"
#include "preferences/pages/PreferencePage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace plenk {

class CPrefXmlPage;

// The Files page: automatic deletion of old downloads and four copy/move
// rules for finished downloads.
class CPrefFilesPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 500;
    explicit CPrefFilesPage(QWidget* parent, const CPrefXmlPage* xmlPage);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    bool ValidatePage() override { return ValidateInput(); }
    bool ValidateInput();

    // "...": the program chooser for an "EXE" rule, else the folder chooser.
    void OnRuleBrowseClicked(int rule);

private:
    struct RuleRow {
        QCheckBox* active;
        QComboBox* type;
        QComboBox* format;
        QComboBox* action;
        QLineEdit* target;
        QPushButton* browse;
    };
    void OnRuleClicked(int rule);
    void OnRuleTypeChange(int rule);
    void FillFormatList(int type, QComboBox* format);
    FilesPageControls ReadControls() const;

    const CPrefXmlPage* m_xmlPage;
    QCheckBox* m_useAutoDelete;
    QComboBox* m_period;
    std::array<RuleRow, kCopyMoveRules> m_rules{};
};

}  // namespace plenk
