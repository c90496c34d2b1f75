/*
 * Shows an ordinary upload and hands the work to UploadProgress, which gets the worker functions
 * and the chosen upload path when the window is built. OnInitDialog makes the controls before
 * Start runs. Cancel, Escape and the close box each act differently, depending on whether closing
 * is offered or a worker runs.
 */
#include "upload/transfer/CDlgUploadProgress.h"

#include "core/settings/ConnectionSettings.h"
#include "shell/widgets/SysCommandWithParent.h"
#include "upload/transfer/AwardFolder.h"
#include "upload/transfer/AwardUploadThread.h"
#include "upload/transfer/ChunkedUploadThread.h"
#include "upload/transfer/SocketUploadThread.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace plenk {

UploadWorkers DefaultUploadWorkers()
{
    UploadWorkers workers;
    workers.chunked = ChunkedUploadThread;
    // The award workers have a second parameter with a default, which a plain function pointer
    // would lose; the lambda calls them with one argument and so keeps the default timings.
    workers.socket = [](UploadProgress& progress) { SocketUploadThread(progress); };
    workers.zeph = [](UploadProgress& progress) { ZephUploadThread(progress); };
    workers.holven = [](UploadProgress& progress) { HolvenUploadThread(progress); };
    workers.holvenStart = HolvenStartRefusal;
    return workers;
}

CDlgUploadProgress::CDlgUploadProgress(const AgentSettings& settings, UploadJob job, QWidget* parent,
                                       UploadWorkers workers)
    : UploadProgressWindow(parent),
      m_progress(std::make_unique<UploadProgress>(*this, settings, std::move(job), std::move(workers),
                                                  ChooseUploadPath(settings, GetConnectionSettings())))
{
}

CDlgUploadProgress::~CDlgUploadProgress()
{
    // The worker ends (cancelled) before any control goes.
    m_progress.reset();
}

void CDlgUploadProgress::OnInitDialog()
{
    InitControls("Estimated Time Remaining: 00:00:00");
    m_progress->Start();
}

void CDlgUploadProgress::RunControllerPosted()
{
    // Null once the destructor has begun to reset the controller; a call posted that late is
    // dropped.
    if (m_progress) m_progress->RunPosted();
}

void CDlgUploadProgress::OnCancelButton()
{
    if (CloseOffered()) return done(kUploadCancelled);
    m_progress->OnCancelUploads();
}

void CDlgUploadProgress::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Nothing runs after a refused start: the close box ends the window as Close does.
    if (CloseOffered()) return done(kUploadCancelled);
    // The close box hides the window and its parent; the upload goes on.
    OnSysCommandWithParent(this, kScClose);
}

void CDlgUploadProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Without a running worker Escape does nothing, and it is kept from the base class in both
        // cases.
        if (m_progress->WorkerRunning()) m_progress->OnCancelUploads();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
    CDialogSK::keyPressEvent(event);
}

}  // namespace plenk
