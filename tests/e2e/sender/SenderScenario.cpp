#include "tests/e2e/sender/SenderScenario.h"

#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "tests/e2e/sender/DriverHandOver.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <QLineEdit>

namespace plenk::e2e {

namespace {

// Each part of the road that another piece of work brings, named once.
const char kVideoCheckPending[] = "the video check run is not part of this build yet (branch videoqa)";
const char kReleaseEditorPending[] = "the release metadata editor is not part of this build yet (branch releasemeta)";
const char kOrderEditorPending[] = "the order metadata editor is not part of this build yet (branch ordermeta)";
const char kAsperaPending[] = "the accelerated upload window is not part of this build yet (branch aspera)";
const char kAwardPending[] = "the award edition workers are not part of this build yet (branch awardrun)";
const char kOrderUploadPending[] = "the order page's upload start is not part of this build yet (branch uploadstart)";

const RouteSpec kRoutes[] = {
    {"socket", "release", "", kReleaseEditorPending, kVideoCheckPending},
    {"chunked", "release", "", kReleaseEditorPending, kVideoCheckPending},
    {"cancel", "release", "", kReleaseEditorPending, kVideoCheckPending},
    {"aspera", "release", kAsperaPending, kReleaseEditorPending, kVideoCheckPending},
    {"zeph", "release", kAwardPending, kReleaseEditorPending, kVideoCheckPending},
    {"holven", "release", kAwardPending, kReleaseEditorPending, kVideoCheckPending},
    {"order", "order", kOrderUploadPending, kOrderEditorPending, kVideoCheckPending},
};

constexpr int kUploadMenuButton = 1;

}  // namespace

const RouteSpec* FindRoute(const std::string& name)
{
    for (const RouteSpec& route : kRoutes)
        if (route.name == name) return &route;
    return nullptr;
}

bool RouteNeedsNoProgram(const RouteSpec& route) { return !route.transferPending.empty() && route.page == "release"; }

SenderScenario::SenderScenario(const RouteSpec& route, DriverOptions options, CPlenkAgentApp* app)
    : m_route(route), m_options(std::move(options)), m_app(app)
{
    if (m_app) {
        m_answerer = std::make_unique<MessageBoxAnswerer>();
        m_filler = std::make_unique<FileDialogFiller>();
    }
}

SenderScenario::~SenderScenario() = default;

std::vector<Step> SenderScenario::Steps()
{
    std::vector<Step> steps = {LogIn(),        OpenPage(), AddFiles(),      CheckVideo(),
                               EditMetadata(), Upload(),   WaitForResult(), ListIsEmpty()};
    if (RouteNeedsNoProgram(m_route))
        for (Step& step : steps)
            if (step.skipReason.empty()) step.skipReason = m_route.transferPending;
    return steps;
}

CPlenkAgentDlg* SenderScenario::Main() const { return m_app ? m_app->MainWindow() : nullptr; }

CDlgUploadPage* SenderScenario::Page() const
{
    if (!Main()) return nullptr;
    if (m_route.page == "order") return Main()->OrderWindow();
    return Main()->ReleaseWindow();
}

int SenderScenario::Rows() const { return Page() ? Page()->FileList()->topLevelItemCount() : 0; }

Step SenderScenario::LogIn()
{
    Step step("log in");
    step.timeoutSeconds = 120;
    // The automatic log-in runs by itself; the UPLOAD button comes on with the session.
    step.done = [this] {
        return Main() && Main()->IsLoggedIn() && Main()->MainMenu()->Button(kUploadMenuButton)->isEnabled();
    };
    return step;
}

Step SenderScenario::OpenPage()
{
    Step step("open the " + m_route.page + " page");
    step.start = [this] { PostClick(Main()->MainMenu()->Button(kUploadMenuButton)); };
    step.done = [this] { return Page() && Page()->isVisible(); };
    return step;
}

Step SenderScenario::AddFiles()
{
    Step step("add files");
    step.timeoutSeconds = 180;
    step.start = [this] {
        m_filler->Arm(m_options.files);
        PostClick(Page()->Button(CDlgUploadPage::kAddFiles));
    };
    step.done = [this] {
        if (m_filler->Armed() || Page()->AddingFiles() || Rows() < static_cast<int>(m_options.files.size()))
            return false;
        SavePicture(Main(), m_options.screenshots, "sender-" + m_route.name + "-" + m_route.page + "-page.png");
        return true;
    };
    step.note = [this] { return std::to_string(Rows()) + " of " + std::to_string(m_options.files.size()) + " rows"; };
    return step;
}

Step SenderScenario::CheckVideo() { return Step("check the video", m_route.videoCheckPending); }

Step SenderScenario::EditMetadata() { return Step("edit the metadata", m_route.metadataPending); }

Step SenderScenario::Upload()
{
    Step step("upload", m_route.page == "order" ? m_route.transferPending : std::string());
    step.start = [this] {
        m_uploadClicked = std::chrono::steady_clock::now();
        m_messagesBeforeUpload = m_answerer->Texts().size();
        PostClick(Main()->BarButton(CPlenkAgentDlg::kPageAction));
    };
    step.done = [this] {
        if (auto* shown = ShownWindow<CDlgUploadProgress>()) {
            if (!m_transfer) m_handOverBy = "the page";
            m_transfer = shown;
        } else if (!m_transfer && m_answerer->Texts().size() == m_messagesBeforeUpload &&
                   std::chrono::steady_clock::now() - m_uploadClicked > std::chrono::seconds(3)) {
            // Upload opened no transfer window and said nothing: hand the rows over here.
            m_handOver = std::make_unique<DriverHandOver>(*Main(), *static_cast<CDlgUpload*>(Page()));
            m_transfer = m_handOver->Open();
            m_handOverBy = "the driver (the page's Upload opens no transfer window in this build)";
        }
        if (!m_transfer) return false;
        QObject::connect(m_transfer, &QDialog::finished, m_transfer, [this](int result) {
            m_result = result;
            for (int i = 0; i < Rows() && i < kMaxTransferFiles; ++i)
                m_fileResults.push_back(m_transfer->Progress().FileUploadResults()[i]);
        });
        return true;
    };
    step.note = [this] { return m_handOverBy.empty() ? std::string() : "handed over by " + m_handOverBy; };
    return step;
}

Step SenderScenario::WaitForResult()
{
    Step step("wait for the upload's end", m_route.page == "order" ? m_route.transferPending : std::string());
    step.timeoutSeconds = 300;
    step.done = [this] {
        if (m_result) return true;
        if (!m_transfer) return false;
        if (!m_transferShot && m_transfer->isVisible())
            m_transferShot = SavePicture(m_transfer, m_options.screenshots, "sender-" + m_route.name + "-transfer.png");
        // "Cancel all uploads" while the first file is under way.
        if (m_options.cancel && !m_cancelAsked && m_transfer->List()->topLevelItemCount() > 0 &&
            m_transfer->List()->ProgressBar(0)->text() == QStringLiteral("Uploading...")) {
            m_cancelAsked = true;
            PostClick(m_transfer->CancelButton());
        }
        return false;
    };
    step.note = [this] { return m_result ? "result " + std::to_string(*m_result) : std::string("no result"); };
    return step;
}

Step SenderScenario::ListIsEmpty()
{
    Step step("the list is empty afterwards", m_route.page == "order" ? m_route.transferPending : std::string());
    // Resetting the list after the upload is the page's own hand-over's part.
    step.skipWhen = [this] {
        return m_handOver ? std::string("the page's own hand-over resets the list (branch uploadstart)")
                          : std::string();
    };
    step.done = [this] { return Rows() == 0; };
    step.timeoutSeconds = 5;
    step.note = [this] { return std::to_string(Rows()) + " rows listed"; };
    return step;
}

void SenderScenario::Record(nlohmann::json& extra) const
{
    extra["page"] = m_route.page;
    extra["handed_over_by"] = m_handOverBy;
    extra["result"] = m_result ? nlohmann::json(*m_result) : nlohmann::json();
    extra["file_results"] = m_fileResults;
    extra["messages"] = m_answerer ? m_answerer->Texts() : std::vector<std::string>();
    extra["files"] = m_options.files;
    extra["cancel_asked"] = m_cancelAsked;
}

}  // namespace plenk::e2e
