/*
 * Passes the add-files worker's calls through m_calls to the upload page, which alone touches the
 * widgets and the row model. Ask and RowCount bring an answer back and name a fallback for a
 * closed page; the other calls return nothing.
 */
#include "upload/files/ui/PageAddFilesUi.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

PageAddFilesUi::PageAddFilesUi(CDlgUploadPage& page) : m_page(page), m_calls(page) {}

bool PageAddFilesUi::Ask(const std::string& text, int buttons, int icon)
{
    // The fallback false reads as a no from the user.
    return m_calls.Call<bool>([=, this] { return ShowPlenkMessageBox(text, buttons, icon, m_page.window()); }, false);
}

void PageAddFilesUi::ShowImportText(const std::string& text)
{
    m_calls.Run([=, this] { m_page.ShowImportText(text); });
}

void PageAddFilesUi::HideImport()
{
    m_calls.Run([this] { m_page.HideImportText(); });
}

int PageAddFilesUi::RowCount()
{
    // A closed page is full: the worker stops at once.
    return m_calls.Call<int>([this] { return m_page.Model().RowCount(); }, UploadPageModel::kMaxRows);
}

void PageAddFilesUi::AppendRow(std::vector<std::string> texts)
{
    // The lambda must be mutable: in a const one the captured texts could not be moved on into
    // AddRow.
    m_calls.Run([this, texts = std::move(texts)]() mutable {
        m_page.AddRow(std::move(texts));
        m_page.UpdateTotalSize();
    });
}

void PageAddFilesUi::StopAdding()
{
    m_calls.Run([this] {
        m_page.SetAddButtonsEnabled(false);
        m_page.ShowMaximumNotice();
    });
}

void PageAddFilesUi::FinishBatch()
{
    m_calls.Run([this] { m_page.FinishAddBatch(); });
}

}  // namespace plenk
