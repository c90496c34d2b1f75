#include "updater/CAutoUpdateDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/SkinImages.h"
#include "updater/RunOnWorker.h"

#include <QLabel>
#include <QMessageBox>

namespace plenk {

CAutoUpdateDlg::CAutoUpdateDlg(QWidget* parent)
    : CDialogSK(kTemplateId, parent),
      m_stcPicture(new QLabel(this)),
      m_stcStatus(new QLabel(QStringLiteral("Static"), this))
{
    setWindowTitle(QStringLiteral("PlenkAutoUpdater"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(DialogUnits::ToPixels(299, 68));
    SetControlId(m_stcPicture, kPicture);
    m_stcPicture->move(DialogUnits::ToPixels(7, 7, 20, 20).topLeft());
    SetControlId(m_stcStatus, kStatus);
    m_stcStatus->setGeometry(DialogUnits::ToPixels(95, 17, 190, 37));
    m_stcStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stcStatus->setWordWrap(true);
    SetUpdaterColors(true);
}

void CAutoUpdateDlg::OnInitDialog()
{
    const QPixmap picture = UpdaterSkinBitmap(updaterskin::kIconInformation);
    m_stcPicture->setPixmap(picture);
    m_stcPicture->resize(picture.size());
    ApplyUpdaterSkin(true, true);
    OnCtlColor(this);
}

bool CAutoUpdateDlg::ReadServerConfig()
{
    return m_config.ReadServerConfig([this](const std::string& text) {
        QMessageBox::critical(this, QStringLiteral("PLENK Manager"), QString::fromStdString(text));
    });
}

int CAutoUpdateDlg::GetAgentUpdateDictionary(std::string& reply) const
{
    int result = 0;
    RunOnWorker([&] { result = m_config.GetAgentUpdateDictionary(m_strAgentToken, reply); });
    return result;
}

void CAutoUpdateDlg::SetStatusText(const std::string& text)
{
    m_stcStatus->setText(QString::fromStdString(text));
    repaint();  // at once: the run may keep this thread busy next
}

}  // namespace plenk
