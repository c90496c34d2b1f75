#pragma once
#include "tests/e2e/sender/AwardSteps.h"
#include "tests/e2e/sender/OrderSteps.h"
#include "tests/e2e/sender/ScenarioRunner.h"
#include "tests/e2e/sender/WindowHelpers.h"

#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plenk {
class CDlgUploadMetaData;
class CDlgUploadPage;
class CDlgVideoQA;
class CDlgUploadProgress;
class CPlenkAgentApp;
class CPlenkAgentDlg;
}  // namespace plenk

namespace plenk::e2e {

class AsperaSteps;
class CancelAgainSteps;

struct DriverOptions {
    std::string route;
    std::vector<std::string> files;  // the sample files to add, one folder
    std::string resultPath;
    std::string screenshots;
    bool cancel = false;  // "Cancel all uploads" while the first file is under way
    int cancelAtRow = 0;  // > 0: "Cancel all uploads" once this row starts, then the rest uploaded again
};

// A route of the sender's road and the page it uploads from.
struct RouteSpec {
    std::string name;
    std::string page;  // "release" or "order"
};

// The routes the driver knows; nullptr for an unknown name.
const RouteSpec* FindRoute(const std::string& name);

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
    // Answers the video check's result page as a user does (ACCEPT), once it
    // shows; the add-files worker waits for it before it lists the video.
    void AcceptVideoCheck();
    // One action in the metadata editor: the shown file's artist, else Next, else OK.
    void EditorFileStep(CDlgUploadMetaData& editor);
    // Once per route, after the first artist was typed or before the first Next/OK.
    void SaveEditorPicture(CDlgUploadMetaData& editor);
    // Each listed file's path, asset GUID, title and artist (orders: spot title and brand).
    nlohmann::json ListedRows() const;

    RouteSpec m_route;
    DriverOptions m_options;
    CPlenkAgentApp* m_app;
    std::unique_ptr<MessageBoxAnswerer> m_answerer;
    std::unique_ptr<FileDialogFiller> m_filler;
    std::unique_ptr<AsperaSteps> m_aspera;  // the accelerated routes' own steps
    QPointer<CDlgUploadProgress> m_transfer;
    std::vector<std::string> m_videoCheckPages;  // the address of each result page accepted
    bool m_videoCheckProgressSeen = false;
    QPointer<CDlgVideoQA> m_videoCheckAnswered;
    QPointer<CDlgVideoQA> m_videoCheckShown;
    std::chrono::steady_clock::time_point m_videoCheckShownAt;
    int m_videoCheckPagesLoaded = 0;
    bool m_editorSeen = false;
    int m_artistsTyped = 0;
    bool m_editorShot = false;
    nlohmann::json m_uploadedRows = nlohmann::json::array();  // the rows as the upload started
    std::chrono::steady_clock::time_point m_editorActed;
    std::optional<int> m_result;
    std::vector<int> m_fileResults;
    bool m_cancelAsked = false;
    bool m_transferShot = false;
    std::size_t m_messagesBeforeUpload = 0;
    OrderEditorSteps m_orderEditor{m_options.screenshots};
    bool m_oddTitleTyped = false;
    std::unique_ptr<AwardSteps> m_award;
    std::unique_ptr<CancelAgainSteps> m_cancelAgain;
};

}  // namespace plenk::e2e
