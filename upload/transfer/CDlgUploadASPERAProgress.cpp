/*
 * Shows an accelerated upload and passes the window's events to AsperaUploadProgress, which is
 * given this window as its view. The controls are built before the controller's own OnInitDialog
 * runs, and closing or Escape becomes a cancel request.
 */
#include "upload/transfer/CDlgUploadASPERAProgress.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace plenk {

CDlgUploadASPERAProgress::CDlgUploadASPERAProgress(const AgentSettings& settings, AsperaUploadJob job, QWidget* parent)
    : CDlgUploadASPERAProgress(settings, std::move(job), DefaultAsperaUploadOptions(settings.home_folder), parent)
{
}

CDlgUploadASPERAProgress::CDlgUploadASPERAProgress(const AgentSettings& settings, AsperaUploadJob job,
                                                   AsperaUploadOptions options, QWidget* parent)
    : UploadProgressWindow(parent),
      m_progress(std::make_unique<AsperaUploadProgress>(*this, settings, std::move(job), std::move(options)))
{
}

CDlgUploadASPERAProgress::~CDlgUploadASPERAProgress()
{
    // The job and the workers end before any control goes.
    m_progress.reset();
}

void CDlgUploadASPERAProgress::OnInitDialog()
{
    InitControls("Estimated Time Remaining: 00:00");
    m_progress->OnInitDialog();
}

void CDlgUploadASPERAProgress::RunControllerPosted()
{
    // reset() empties the pointer before it destroys the controller, so a posted call that arrives
    // during the destructor finds null and is dropped.
    if (m_progress) m_progress->RunPosted();
}

void CDlgUploadASPERAProgress::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open while the controller deals with the cancel.
    event->ignore();
    m_progress->OnCancelUploads();
}

void CDlgUploadASPERAProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) return m_progress->OnCancelUploads();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
