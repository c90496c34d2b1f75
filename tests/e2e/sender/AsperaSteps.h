#pragma once
#include "tests/e2e/sender/ScenarioRunner.h"
#include "tests/e2e/sender/WindowHelpers.h"

#include <QPointer>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace plenk {
class CDlgUploadASPERAProgress;
class CDlgUploadPage;
class CPlenkAgentApp;
class CPlenkAgentDlg;
}  // namespace plenk

namespace plenk::e2e {

struct DriverOptions;
struct RouteSpec;

// The accelerated route (permission 82) over the program's real windows:
//   aspera         the release named by its Nominee ID, sent to the SFTP host;
//                  the release is committed and its page opened in the browser
//   aspera-cut     the same upload whose SFTP session is killed mid-file (by
//                  sender_run.sh): the file stays listed with the page's message
//   aspera-resume  the next start in the same home: the incomplete upload is
//                  offered after the log-in, resumed and committed
// The recording browser (sender_run.sh puts it on PATH) writes each address
// it is given to the file named by SENDER_BROWSER_RECORD.
class AsperaSteps final {
public:
    static bool Drives(const std::string& route);

    AsperaSteps(const RouteSpec& route, const DriverOptions& options, CPlenkAgentApp* app,
                const MessageBoxAnswerer* answerer);
    // Puts the route's own steps in place of the generic upload steps.
    void Adapt(std::vector<Step>& steps);
    void Record(nlohmann::json& extra) const;

private:
    Step NameTheRelease();
    void TakeOverUpload(Step& upload);
    Step WaitForResult();
    Step ReleasePageOpened();
    Step FailedFileStaysListed();
    Step ResumedAfterLogIn();

    CPlenkAgentDlg* Main() const;
    CDlgUploadPage* Page() const;
    int Rows() const;
    // Takes the transfer window that shows and keeps its result when it ends.
    bool TakeTransferWindow();
    // A picture of the transfer window once a file is under way.
    void PictureMidRun(const std::string& name);
    std::vector<std::string> BrowserAddresses() const;
    bool MessageSeenSinceUpload(const std::string& part) const;

    const std::string m_route;
    const std::string m_screenshots;
    const int m_files;
    CPlenkAgentApp* m_app;
    const MessageBoxAnswerer* m_answerer;
    std::string m_browserRecord;
    QPointer<CDlgUploadASPERAProgress> m_transfer;
    bool m_transferSeen = false;
    bool m_transferShot = false;       // a picture while a file was under way
    bool m_transferShownShot = false;  // any picture of the window, kept when no tick saw a file under way
    int m_windowRows = 0;              // the rows a resume window listed
    std::optional<int> m_result;
    std::vector<int> m_fileResults;
    std::string m_nomineeId;
    std::size_t m_messagesBeforeUpload = 0;
};

}  // namespace plenk::e2e
