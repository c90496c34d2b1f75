#pragma once
#include "upload/transfer/UploadProgress.h"
#include "upload/transfer/UploadProgressWindow.h"

#include <memory>

namespace plenk {

// The routes this build runs: the award editions' uploads, the chunked web
// upload and the socket upload.
UploadWorkers DefaultUploadWorkers();

// The upload transfer window: a thin view over `UploadProgress`. Run modally
// by the release and order windows; the modal result is an `UploadResult`.
// Enter is ignored and Escape asks the cancel question while the upload
// runs; the close box hides the window (and its parent) and the upload goes on.
class CDlgUploadProgress final : public UploadProgressWindow {
    Q_OBJECT
public:
    // The settings and the job's arrays belong to the caller and outlive the window.
    CDlgUploadProgress(const AgentSettings& settings, UploadJob job, QWidget* parent = nullptr,
                       UploadWorkers workers = DefaultUploadWorkers());
    ~CDlgUploadProgress() override;

    const UploadProgress& Progress() const { return *m_progress; }

protected:
    void OnInitDialog() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override {}

    void OnControllerTimer(int id) override { m_progress->OnTimer(id); }
    void RunControllerPosted() override;
    void OnCancelButton() override;

private:
    std::unique_ptr<UploadProgress> m_progress;
};

}  // namespace plenk
