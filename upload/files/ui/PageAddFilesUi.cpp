#include "upload/files/ui/PageAddFilesUi.h"

#include "shell/widgets/CPlenkMessageBoxDlg.h"
#include "upload/files/ui/CDlgUploadPage.h"

namespace plenk {

template <typename Result>
Result PageAddFilesUi::OnGuiThread(std::function<Result()> call, Result closed)
{
    struct Answer {
        bool done = false;
        Result value{};
    };
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return closed;
    }
    // Dropped by Qt when the page is deleted before the call runs.
    QMetaObject::invokeMethod(
        &m_page,
        [this, answer, call = std::move(call)] {
            Result value = call();
            std::lock_guard lock(m_mutex);
            answer->value = std::move(value);
            answer->done = true;
            m_answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return answer->done || m_closed; });
    return answer->done ? answer->value : closed;
}

void PageAddFilesUi::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_answered.notify_all();
}

bool PageAddFilesUi::Ask(const std::string& text, int buttons, int icon)
{
    return OnGuiThread<bool>([=, this] { return ShowPlenkMessageBox(text, buttons, icon, m_page.window()); }, false);
}

void PageAddFilesUi::ShowImportText(const std::string& text)
{
    OnGuiThread<bool>(
        [=, this] {
            m_page.ShowImportText(text);
            return true;
        },
        false);
}

void PageAddFilesUi::HideImport()
{
    OnGuiThread<bool>(
        [this] {
            m_page.HideImportText();
            return true;
        },
        false);
}

int PageAddFilesUi::RowCount()
{
    // A closed page is full: the worker stops at once.
    return OnGuiThread<int>([this] { return m_page.Model().RowCount(); }, UploadPageModel::kMaxRows);
}

void PageAddFilesUi::AppendRow(std::vector<std::string> texts)
{
    OnGuiThread<bool>(
        [this, texts = std::move(texts)]() mutable {
            m_page.AddRow(std::move(texts));
            m_page.UpdateTotalSize();
            return true;
        },
        false);
}

void PageAddFilesUi::StopAdding()
{
    OnGuiThread<bool>(
        [this] {
            m_page.SetAddButtonsEnabled(false);
            m_page.ShowMaximumNotice();
            return true;
        },
        false);
}

void PageAddFilesUi::FinishBatch()
{
    OnGuiThread<bool>(
        [this] {
            m_page.FinishAddBatch();
            return true;
        },
        false);
}

}  // namespace plenk
