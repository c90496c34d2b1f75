/*
 * Shows the progress of the running quality test and is itself the view that RunVideoQATests
 * reports to. The tests run on the caller's thread and their calls reach the controls through
 * m_calls, while the percentage comes from a timer that polls QAProgressPercent between
 * StartProgress and StopProgress.
 */
#include "upload/files/qa/ui/CWaitProgressDlg.h"

#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "upload/files/qa/QAProgress.h"

namespace plenk {

namespace {
constexpr int kWidthUnits = 299;
constexpr int kHeightUnits = 76;

QString CompleteText(int percent) { return QStringLiteral("%1% Complete").arg(percent); }
}  // namespace

CWaitProgressDlg::CWaitProgressDlg(QualityTesterFactory makeTester)
    : CWaitPopup(kTemplateId, kWidthUnits, kHeightUnits, kIconStatic, kStatusStatic),
      m_makeTester(std::move(makeTester)),
      m_bar(PlaceControl(new CTextProgressCtrl(this), kProgressBar, 52, 44, 240, 14)),
      m_calls(*this)
{
    PlaceText(52, 12, 240, 26);
    SetLabelText(QStringLiteral("Please Wait, Running"));
    m_progressTimer.setInterval(kProgressTimerMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &CWaitProgressDlg::OnProgressTimer);
}

// Closed first, while the controls and the timer still exist, so that a late call from the worker
// does not reach a half-destroyed window.
CWaitProgressDlg::~CWaitProgressDlg() { m_calls.Close(); }

void CWaitProgressDlg::RunVideoQA(const VideoQARecord& record)
{
    m_results = RunVideoQATests(record, m_makeTester, *this, &m_stopTests);
}

void CWaitProgressDlg::StartProgress()
{
    m_calls.Run([this] {
        m_bar->SetPos(0);
        m_bar->SetText(CompleteText(0));
        m_progressTimer.start();
    });
}

void CWaitProgressDlg::SetStatusText(const std::string& text)
{
    m_calls.Run([this, text] { SetMessageText(text); });
}

void CWaitProgressDlg::StopProgress()
{
    m_calls.Run([this] {
        m_bar->SetPos(0);
        m_bar->SetText(CompleteText(100));
        m_progressTimer.stop();
    });
}

void CWaitProgressDlg::OnProgressTimer()
{
    const int percent = QAProgressPercent.load();
    // The counter is 0 between tests, so a tick then leaves the bar as it is; 45 moves it to 45.
    if (percent <= 0) return;
    m_bar->SetPos(percent);
    m_bar->SetText(CompleteText(percent));
}

}  // namespace plenk
