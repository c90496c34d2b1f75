#pragma once
#include "preferences/logic/SmallPageRules.h"
#include "preferences/pages/PreferencePage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace plenk {

// The XML page: whether a delivery XML comes with each download, beside the
// file or into one folder, and in which format.
class CPrefXmlPage final : public PreferencePage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 377;
    static constexpr const char* kBrowseTitle = "Select an XML Download Path ...";
    explicit CPrefXmlPage(QWidget* parent);

    void FillFromSettings() override;
    bool StoreToSettings() override;
    void OnBrowse();

    // "Download XML" as the user left it, saved or not (the Files page's rule check reads it).
    bool DownloadXmlChecked() const;

private:
    XmlDestinations ReadBoxes() const;
    void ShowBoxes(const XmlDestinations& boxes);

    QCheckBox* m_downloadXml;
    QCheckBox* m_toAsset;
    QCheckBox* m_toFolder;
    QLineEdit* m_path;
    QPushButton* m_browse;
    QComboBox* m_format;
    std::string m_strXmlPath;
};

}  // namespace plenk
