/*
 * Presents the video checks in three levels: the basic box, the advanced box and six test boxes.
 * UploadPageEnabledFor decides from the first two which controls can be used, and ShowEnabled
 * applies that after each click on them and after a fill.
 */
#include "preferences/pages/CPrefUploadPage.h"

#include "preferences/logic/SmallPageRules.h"
#include "preferences/pages/PageControls.h"

#include <QCheckBox>

namespace plenk {

using namespace pagecontrols;

CPrefUploadPage::CPrefUploadPage(QWidget* parent) : PreferencePage(kTemplateId, QStringLiteral("Upload"), parent)
{
    Group(this, "Video File Quality Check", QRect(7, 5, 389, 80));
    m_basic = Check(this, 1560, "Basic Video QC", QRect(19, 20, 120, 10));
    m_advanced = Check(this, 1574, "Advanced Video QC", QRect(33, 34, 120, 10));
    struct Box {
        int id;
        const char* text;
        int x, y;
    };
    // The order matters beyond the layout: a box's position here is its index in m_tests and in
    // UploadPageControls::tests. Index 3 is the loudness test, so swapping entries would tie the
    // boxes to other stored tests.
    const Box boxes[6] = {{1080, "Run Mono Test", 47, 48},        {1471, "Run Phase Test", 132, 48},
                          {1578, "Run Peak Test", 217, 48},       {1579, "Run Loudness Test", 302, 48},
                          {1580, "Run Chroma/Luma Test", 47, 64}, {1581, "Run Field Dominance Test", 132, 64}};
    for (int index = 0; index < 6; ++index)
        m_tests[index] =
            Check(this, boxes[index].id, boxes[index].text, QRect(boxes[index].x, boxes[index].y, 120, 10));
    m_advanced->setEnabled(false);
    EnableTestBoxes(false);
    ApplySkin(false);
    connect(m_basic, &QCheckBox::clicked, this, &CPrefUploadPage::ShowEnabled);
    connect(m_advanced, &QCheckBox::clicked, this, &CPrefUploadPage::ShowEnabled);
    OnCtlColor(this);
}

void CPrefUploadPage::EnableTestBoxes(bool on)
{
    for (QCheckBox* box : m_tests) box->setEnabled(on);
}

// Changes only what is enabled and leaves the ticks alone.
void CPrefUploadPage::ShowEnabled()
{
    const UploadPageEnabled enabled = UploadPageEnabledFor(m_basic->isChecked(), m_advanced->isChecked());
    m_advanced->setEnabled(enabled.advanced);
    EnableTestBoxes(enabled.tests);
}

void CPrefUploadPage::FillFromSettings()
{
    const UploadPageControls c = FillUploadPage(Settings());
    m_basic->setChecked(c.basic);
    m_advanced->setChecked(c.advanced);
    for (int index = 0; index < 6; ++index) m_tests[index]->setChecked(c.tests[index]);
    // Needed because setChecked emits no clicked signal, so the connections above do not run
    // during a fill.
    ShowEnabled();
}

// Boxes that are disabled are read like the others, so their ticks are passed on too.
bool CPrefUploadPage::StoreToSettings()
{
    UploadPageControls c;
    c.basic = m_basic->isChecked();
    c.advanced = m_advanced->isChecked();
    for (int index = 0; index < 6; ++index) c.tests[index] = m_tests[index]->isChecked();
    return StoreUploadPage(c, Settings());
}

}  // namespace plenk
