#pragma once
#include "shell/widgets/GuiThreadCalls.h"
#include "upload/files/qa/VideoQualityGate.h"

namespace plenk {

class CDlgUploadPage;

// The video check's calls from the add-files worker: the import pop-up and
// the result page on the page's GUI thread (the worker waits for each), the
// tests on the worker itself while the quality-check pop-up shows.
class PageVideoQAHost final : public VideoQAHost {
public:
    explicit PageVideoQAHost(CDlgUploadPage& page);

    // The page is going away: no call reaches it any more, and the running
    // quality tests stop.
    void Close();

    void HideImport() override;
    std::optional<VideoQAResults> RunAdvancedTests(const VideoQARecord& record) override;
    int ShowResultPage(const VideoQARecord& record) override;

private:
    CDlgUploadPage& m_page;
    GuiThreadCalls m_calls;
};

}  // namespace plenk
