#pragma once
#include "upload/metadata/TransferFileArrays.h"

#include <memory>
#include <string>

class QWidget;

namespace plenk {
class CDlgUpload;
class CDlgUploadProgress;
class CPlenkAgentDlg;
}  // namespace plenk

namespace plenk::e2e {

// Stands in for the release page's own hand-over while Upload opens no
// transfer window in this build: the listed rows are copied into the
// transfer arrays column by column, and the real upload window is opened
// over them as the page would (music edition: no release, the ID edit's
// text as the title). Remove once the page starts its uploads itself.
class DriverHandOver final {
public:
    DriverHandOver(CPlenkAgentDlg& mainWindow, CDlgUpload& page);
    ~DriverHandOver();
    CDlgUploadProgress* Open();
    int FileCount() const { return m_count; }

private:
    CPlenkAgentDlg& m_main;
    CDlgUpload& m_page;
    std::unique_ptr<TransferFileArrays> m_arrays;
    int m_count = 0;
};

}  // namespace plenk::e2e
