#pragma once
#include "tests/e2e/sender/ScenarioRunner.h"
#include "tests/e2e/sender/WindowHelpers.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenk {
class CDlgUploadPage;
class CDlgUploadProgress;
class CPlenkAgentApp;
class CPlenkAgentDlg;
}  // namespace plenk

namespace plenk::e2e {

class DriverHandOver;

struct DriverOptions {
    std::string route;
    std::vector<std::string> files;  // the sample files to add, one folder
    std::string resultPath;
    std::string screenshots;
    bool cancel = false;  // "Cancel all uploads" while the first file is under way
};

// A route of the sender's road: which page, and why a part of it does not
// run yet (empty: it runs).
struct RouteSpec {
    std::string name;
    std::string page;  // "release" or "order"
    std::string transferPending;
    std::string metadataPending;
    std::string videoCheckPending;
};

// The routes the driver knows; nullptr for an unknown name.
const RouteSpec* FindRoute(const std::string& name);

// True when the route's transfer does not run in this build: nothing of it
// needs the program, every step is printed as skipped.
bool RouteNeedsNoProgram(const RouteSpec& route);

// The steps of one route over the program's real windows, from the log-in
// to the upload's result.
class SenderScenario final {
public:
    SenderScenario(const RouteSpec& route, DriverOptions options, CPlenkAgentApp* app);
    ~SenderScenario();
    std::vector<Step> Steps();
    // What the route found, for the result file.
    void Record(nlohmann::json& extra) const;

private:
    Step LogIn();
    Step OpenPage();
    Step AddFiles();
    Step CheckVideo();
    Step EditMetadata();
    Step Upload();
    Step WaitForResult();
    Step ListIsEmpty();

    CPlenkAgentDlg* Main() const;
    CDlgUploadPage* Page() const;
    int Rows() const;

    RouteSpec m_route;
    DriverOptions m_options;
    CPlenkAgentApp* m_app;
    std::unique_ptr<MessageBoxAnswerer> m_answerer;
    std::unique_ptr<FileDialogFiller> m_filler;
    std::unique_ptr<DriverHandOver> m_handOver;
    QPointer<CDlgUploadProgress> m_transfer;
    std::string m_handOverBy;
    std::optional<int> m_result;
    std::vector<int> m_fileResults;
    bool m_cancelAsked = false;
    bool m_transferShot = false;
    std::chrono::steady_clock::time_point m_uploadClicked;
    std::size_t m_messagesBeforeUpload = 0;
};

}  // namespace plenk::e2e
