#pragma once
#include "upload/files/AddFilesUi.h"

#include <QMetaObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace plenk {

class CDlgUploadPage;

// The add-files worker's calls, run on the page's GUI thread. The worker
// waits for each answer; once the page closes, waiting calls return at once
// with a neutral answer so that the page can wait for its worker.
class PageAddFilesUi final : public AddFilesUi {
public:
    explicit PageAddFilesUi(CDlgUploadPage& page) : m_page(page) {}

    // The page is going away: no call reaches it any more.
    void Close();

    bool Ask(const std::string& text, int buttons, int icon) override;
    void ShowImportText(const std::string& text) override;
    void HideImport() override;
    int RowCount() override;
    void AppendRow(std::vector<std::string> texts) override;
    void StopAdding() override;
    void FinishBatch() override;

private:
    // Runs `call` on the GUI thread and waits for it; `closed` when the page closed first.
    template <typename Result>
    Result OnGuiThread(std::function<Result()> call, Result closed);

    CDlgUploadPage& m_page;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_closed = false;
};

}  // namespace plenk
