/*
 * Lets the user choose whether and where XML is downloaded and in which format. Each click on a
 * box reads the three boxes, passes them through the rule function for that box and shows the
 * result, so the dependencies between them are not coded here. The folder is kept in m_strXmlPath,
 * apart from the text on display.
 */
#include "preferences/pages/CPrefXmlPage.h"

#include "preferences/pages/PageControls.h"
#include "preferences/pages/PathChooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace plenk {

using namespace pagecontrols;

CPrefXmlPage::CPrefXmlPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("XML"), parent)
{
    Group(this, "XML Options", QRect(7, 5, 389, 110));
    m_downloadXml = Check(this, 1315, "Download XML", QRect(19, 20, 120, 10));
    m_toAsset = Check(this, 1312, "Download XML to File Location", QRect(33, 34, 160, 10));
    m_toFolder = Check(this, 1080, "Download to Folder", QRect(33, 48, 100, 10));
    m_path = Edit(this, 1269, QRect(135, 46, 180, 14));
    m_path->setReadOnly(true);
    m_browse = Place(new QPushButton(QStringLiteral("Browse"), this), 1286, QRect(320, 46, 50, 14));
    Text(this, "XML Download Format Options", QRect(19, 70, 130, 8));
    Text(this, "Please select from :", QRect(33, 86, 80, 8));
    m_format = ListOf(this, 1451, QRect(115, 84, 150, 12), XmlFormatItems());
    ApplySkin(false);
    connect(m_browse, &QPushButton::clicked, this, &CPrefXmlPage::OnBrowse);
    // The box has already changed when clicked arrives, so ReadBoxes sees the new state. ShowBoxes
    // uses setChecked, which emits no clicked, so the handlers do not call each other.
    connect(m_downloadXml, &QCheckBox::clicked, this, [this] { ShowBoxes(XmlAfterDownloadXmlClicked(ReadBoxes())); });
    connect(m_toAsset, &QCheckBox::clicked, this, [this] { ShowBoxes(XmlAfterToAssetClicked(ReadBoxes())); });
    connect(m_toFolder, &QCheckBox::clicked, this, [this] { ShowBoxes(XmlAfterToFolderClicked(ReadBoxes())); });
    OnCtlColor(this);
}

// Fills in the ticks only; the enabled flags keep their defaults, and the rule functions get them
// that way.
XmlDestinations CPrefXmlPage::ReadBoxes() const
{
    XmlDestinations boxes;
    boxes.downloadXml = m_downloadXml->isChecked();
    boxes.toAsset = m_toAsset->isChecked();
    boxes.toFolder = m_toFolder->isChecked();
    return boxes;
}

void CPrefXmlPage::ShowBoxes(const XmlDestinations& boxes)
{
    m_downloadXml->setChecked(boxes.downloadXml);
    m_toAsset->setChecked(boxes.toAsset);
    m_toFolder->setChecked(boxes.toFolder);
    m_toAsset->setEnabled(boxes.destinationsEnabled);
    m_toFolder->setEnabled(boxes.destinationsEnabled);
    m_path->setEnabled(boxes.pathEnabled);
    m_browse->setEnabled(boxes.pathEnabled);
}

// Gives the box as it stands, stored or not; the Files page uses it in its validation.
bool CPrefXmlPage::DownloadXmlChecked() const { return m_downloadXml->isChecked(); }

void CPrefXmlPage::FillFromSettings()
{
    const XmlPageControls c = FillXmlPage(Settings());
    ShowBoxes(c.boxes);
    // The kept path and the shown path come separately from the fill and may differ, so the store
    // must use this member and not the text of the edit.
    m_strXmlPath = c.path;
    SetText(m_path, c.shownPath);
    m_format->setCurrentIndex(c.formatIndex);
}

bool CPrefXmlPage::StoreToSettings()
{
    XmlPageControls c;
    c.boxes = ReadBoxes();
    c.path = m_strXmlPath;
    c.formatIndex = m_format->currentIndex();
    return StoreXmlPage(c, Settings());
}

// After a choice the kept path and the shown path are the same; without one neither changes.
void CPrefXmlPage::OnBrowse()
{
    const auto folder = ChooseFolder(this, QString::fromLatin1(kBrowseTitle));
    if (!folder) return;
    m_strXmlPath = folder->toStdString();
    SetText(m_path, m_strXmlPath);
}

}  // namespace plenk
