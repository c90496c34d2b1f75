#pragma once
#include "upload/transfer/AsperaUploadProgress.h"
#include "upload/transfer/UploadProgressWindow.h"

#include <memory>

namespace plenk {

// The accelerated upload window: a thin view over `AsperaUploadProgress`,
// run modally by the release and order windows (ordinary mode) and after a
// log-in for the copies an earlier run left (resume mode); the modal result
// is an `UploadResult` or the new release's ID. While it runs, Enter is
// ignored, and Escape and the close box ask the cancel question.
class CDlgUploadASPERAProgress final : public UploadProgressWindow {
    Q_OBJECT
public:
    // The settings (and an ordinary job's arrays) belong to the caller and outlive the window.
    CDlgUploadASPERAProgress(const AgentSettings& settings, AsperaUploadJob job, QWidget* parent = nullptr);
    CDlgUploadASPERAProgress(const AgentSettings& settings, AsperaUploadJob job, AsperaUploadOptions options,
                             QWidget* parent = nullptr);
    ~CDlgUploadASPERAProgress() override;

    const AsperaUploadProgress& Progress() const { return *m_progress; }

protected:
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

    void OnControllerTimer(int id) override { m_progress->OnTimer(id); }
    void RunControllerPosted() override;
    void OnCancelButton() override { m_progress->OnCancelUploads(); }

private:
    std::unique_ptr<AsperaUploadProgress> m_progress;
};

}  // namespace plenk
