#pragma once
#include "shell/widgets/CWaitPopup.h"
#include "shell/widgets/GuiThreadCalls.h"
#include "upload/files/qa/VideoQATests.h"

#include <QTimer>

namespace plenk {

class CTextProgressCtrl;

// The quality-check pop-up: the running test's status text over a progress
// bar ("45% Complete"). RunVideoQA runs on the add-files worker; the bar and
// the text change on the GUI thread, the bar from a timer that reads the
// listener's percent.
class CWaitProgressDlg final : public CWaitPopup, public VideoQAProgressView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 524;
    static constexpr int kIconStatic = 1586;
    static constexpr int kProgressBar = 1583;
    static constexpr int kStatusStatic = 1587;
    // The progress timer (10001 in the dialog's numbering) ticks every 500 ms.
    static constexpr int kProgressTimerMs = 500;

    explicit CWaitProgressDlg(QualityTesterFactory makeTester);
    ~CWaitProgressDlg() override;

    // Runs the record's enabled tests on the calling thread and keeps their
    // results here; the caller copies them into the record.
    void RunVideoQA(const VideoQARecord& record);
    const VideoQAResults& Results() const { return m_results; }

    // The window is going away: calls from the worker no longer wait for it.
    void CloseCalls() { m_calls.Close(); }
    // From any thread: the running test ends at its next measurement and no
    // later one starts (log-off). For the life of the pop-up.
    void StopTests() { m_stopTests = true; }

    // From any thread; the controls change on the GUI thread.
    void StartProgress() override;
    void SetStatusText(const std::string& text) override;
    void StopProgress() override;

    CTextProgressCtrl* ProgressBar() const { return m_bar; }
    QString StatusText() const { return MessageText(); }

private:
    void OnProgressTimer();

    QualityTesterFactory m_makeTester;
    CTextProgressCtrl* m_bar;
    QTimer m_progressTimer;
    VideoQAResults m_results;
    std::atomic<bool> m_stopTests{false};
    GuiThreadCalls m_calls;
};

}  // namespace plenk
