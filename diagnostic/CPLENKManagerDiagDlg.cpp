/*
 * Lays out the diagnostic window in dialog units and runs the checks behind it through a
 * DiagnosticRun. Start copies the proxy boxes into a DiagnosticProxy for the run's worker, and the
 * worker answers with closures posted back to this window, so the label, the bar and m_bRunning
 * change on the window's thread. That flag decides what Start, Enter and Escape may do. Closing
 * asks the run to stop without waiting; the destructor does the waiting.
 */
#include "diagnostic/CPLENKManagerDiagDlg.h"

#include "shell/widgets/ControlId.h"
#include "shell/widgets/DialogUnits.h"
#include "shell/widgets/WindowPost.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace plenk {
namespace {

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->adjustSize();
    QPoint at = DialogUnits::ToPixels(x, y, 0, 0).topLeft();
    // A right-aligned label ends 24 units past x: "Host :" at 52 ends near 76, two units before
    // its edit at 78. The width has to be settled by adjustSize first.
    if (alignment & Qt::AlignRight) at.rx() -= label->width() - DialogUnits::ToPixelsX(24);
    label->move(at);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, int id, int y)
{
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    edit->setGeometry(DialogUnits::ToPixels(78, y, 155, 12));
    return edit;
}

}  // namespace

CPLENKManagerDiagDlg::CPLENKManagerDiagDlg(diag::ServiceAddress service, const std::string& resultLogPath,
                                           diag::DiagnosticTimings timings, std::chrono::milliseconds statusPause,
                                           QWidget* parent)
    : QDialog(parent), m_log(resultLogPath)
{
    setWindowTitle(QStringLiteral("PLENK Diagnostic Manager "));
    setFixedSize(DialogUnits::ToPixels(286, 151));
    auto* group = new QGroupBox(this);
    group->setGeometry(DialogUnits::ToPixels(16, 7, 252, 88));
    AddLabel(this, "Proxy Settings", 22, 15);
    m_useProxy = new QCheckBox(QStringLiteral("Using Proxy Server"), this);
    SetControlId(m_useProxy, kUseProxy);
    m_useProxy->setGeometry(DialogUnits::ToPixels(191, 14, 72, 10));
    AddLabel(this, "Host :", 52, 31, Qt::AlignRight);
    m_proxyHost = AddEdit(this, kProxyHost, 29);
    AddLabel(this, "Port :", 52, 45, Qt::AlignRight);
    m_proxyPort = AddEdit(this, kProxyPort, 43);
    AddLabel(this, "Username :", 34, 59, Qt::AlignRight);
    m_proxyUser = AddEdit(this, kProxyUser, 57);
    AddLabel(this, "Password :", 36, 74, Qt::AlignRight);
    m_proxyPassword = AddEdit(this, kProxyPassword, 72);
    m_proxyPassword->setEchoMode(QLineEdit::Password);  // never shown in clear
    m_status = new QLabel(QStringLiteral("Static"), this);
    SetControlId(m_status, kStatus);
    m_status->setGeometry(DialogUnits::ToPixels(20, 97, 247, 8));
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, kProgress);
    m_progress->setGeometry(DialogUnits::ToPixels(18, 108, 252, 14));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    SetControlId(m_close, kClose);
    m_close->setGeometry(DialogUnits::ToPixels(166, 126, 50, 14));
    m_start = new QPushButton(QStringLiteral("Start"), this);
    SetControlId(m_start, kStart);
    m_start->setGeometry(DialogUnits::ToPixels(220, 126, 50, 14));
    // Dialog buttons are auto-default in Qt, so without this Enter in an edit box would press one
    // of them.
    for (auto* button : {m_close, m_start}) button->setAutoDefault(false);

    connect(m_useProxy, &QCheckBox::toggled, this, &CPLENKManagerDiagDlg::OnUseProxyClicked);
    connect(m_start, &QPushButton::clicked, this, &CPLENKManagerDiagDlg::OnStart);
    connect(m_close, &QPushButton::clicked, this, &CPLENKManagerDiagDlg::OnClose);

    // Statuses come from the run's worker: each is shown on this window's thread.
    m_run = std::make_unique<diag::DiagnosticRun>(
        std::move(service), m_log,
        [post = PostTo(this), this](const std::string& text, int position) {
            post([this, shown = QString::fromStdString(text), position] { ShowStatus(shown, position); });
        },
        timings, statusPause);

    m_useProxy->setChecked(false);
    // The box starts unchecked, so setChecked(false) emits no toggled signal; this direct call is
    // what disables the four edits.
    OnUseProxyClicked(false);
    ShowStatus(QStringLiteral("Press Start to run Diagnostic."), 0);
    OnCtlColor(this);
}

// The run was given m_log and calls back through this window, so its worker has to end before the
// members are destroyed.
CPLENKManagerDiagDlg::~CPLENKManagerDiagDlg() { m_run->WaitForWorker(); }

void CPLENKManagerDiagDlg::OnUseProxyClicked(bool checked)
{
    for (auto* edit : {m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPassword}) edit->setEnabled(checked);
}

void CPLENKManagerDiagDlg::ShowStatus(const QString& text, int position)
{
    m_status->setText(text);
    m_progress->setValue(position);
}

void CPLENKManagerDiagDlg::OnStart()
{
    if (m_bRunning) return;
    // The boxes are read here, on the window's thread, so the worker gets plain strings and needs
    // no widget.
    diag::DiagnosticProxy proxy{m_useProxy->isChecked(), m_proxyHost->text().toStdString(),
                                m_proxyPort->text().toStdString(), m_proxyUser->text().toStdString(),
                                m_proxyPassword->text().toStdString()};
    // A refused start leaves the flag false and Start usable. The end is posted instead of set
    // from the worker, so it cannot slip in before this assignment and be overwritten with true.
    m_bRunning = m_run->Start(proxy, [post = PostTo(this), this] {
        post([this] {
            m_bRunning = false;
            emit RunFinished();
        });
    });
}

void CPLENKManagerDiagDlg::OnClose()
{
    // Closing ends a run under way; the worker is waited for when the window goes.
    if (m_bRunning) m_run->Stop();
    // The base method is called directly because the override refuses while m_bRunning is set, and
    // Stop does not clear that flag: the posted end does.
    QDialog::reject();
}

void CPLENKManagerDiagDlg::accept()
{
    if (!m_bRunning) QDialog::accept();
}

void CPLENKManagerDiagDlg::reject()
{
    if (!m_bRunning) QDialog::reject();
}

void CPLENKManagerDiagDlg::closeEvent(QCloseEvent* event)
{
    // QDialog's own handler would go through the reject override and keep the window open during a
    // run.
    OnClose();
    event->accept();
}

}  // namespace plenk
