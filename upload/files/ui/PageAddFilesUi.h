#pragma once
#include "shell/widgets/GuiThreadCalls.h"
#include "upload/files/AddFilesUi.h"

namespace plenk {

class CDlgUploadPage;

// The add-files worker's calls, run on the page's GUI thread. The worker
// waits for each answer; once the page closes, waiting calls return at once
// with a neutral answer so that the page can wait for its worker.
class PageAddFilesUi final : public AddFilesUi {
public:
    explicit PageAddFilesUi(CDlgUploadPage& page);

    // The page is going away: no call reaches it any more.
    void Close() { m_calls.Close(); }

    bool Ask(const std::string& text, int buttons, int icon) override;
    void ShowImportText(const std::string& text) override;
    void HideImport() override;
    int RowCount() override;
    void AppendRow(std::vector<std::string> texts) override;
    void StopAdding() override;
    void FinishBatch() override;

private:
    CDlgUploadPage& m_page;
    GuiThreadCalls m_calls;
};

}  // namespace plenk
