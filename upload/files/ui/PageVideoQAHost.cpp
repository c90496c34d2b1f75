#include "upload/files/ui/PageVideoQAHost.h"

#include "shell/widgets/NestedLoops.h"
#include "upload/files/qa/ui/CDlgVideoQA.h"
#include "upload/files/qa/ui/CWaitProgressDlg.h"
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

PageVideoQAHost::PageVideoQAHost(CDlgUploadPage& page) : m_page(page), m_calls(page) {}

void PageVideoQAHost::Close()
{
    m_calls.Close();
    if (CWaitProgressDlg* popup = m_page.QualityCheckPopup()) {
        // The running quality test ends at its next measurement, so the page's
        // end waits seconds for the worker, not the rest of the tests.
        popup->StopTests();
        popup->CloseCalls();
    }
}

void PageVideoQAHost::HideImport()
{
    m_calls.Run([this] { m_page.HideImportText(); });
}

std::optional<VideoQAResults> PageVideoQAHost::RunAdvancedTests(const VideoQARecord& record)
{
    CWaitProgressDlg* popup = m_calls.Call<CWaitProgressDlg*>([this] { return m_page.QualityCheckPopup(); }, nullptr);
    if (!popup) return std::nullopt;
    m_calls.Run([popup] {
        popup->show();
        popup->raise();
    });
    popup->RunVideoQA(record);
    m_calls.Run([popup] { popup->hide(); });
    return popup->Results();
}

int PageVideoQAHost::ShowResultPage(const VideoQARecord& record)
{
    // A page that closed meanwhile keeps no file.
    return m_calls.Call<int>(
        [this, &record] {
            CDlgVideoQA window(record, m_page.window());
            return ExecDialog(window);
        },
        CDlgVideoQA::kRejected);
}

}  // namespace plenk
