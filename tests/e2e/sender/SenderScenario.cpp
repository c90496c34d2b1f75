/*
 * Builds the steps that take a route from log-in to the end of the upload by clicking through the
 * program's windows. The steps are closures over this object, so it must outlive the runner that
 * calls them. They hand results on through members: the poll in AddFiles answers the video check
 * that CheckVideo reports, and Upload hooks onto the transfer window whose result WaitForResult
 * awaits. Record gathers these findings and those of the helper objects.
 */
#include "tests/e2e/sender/SenderScenario.h"

#include "shell/app/CMainMenuDlg.h"
#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/browser/CExplorer1.h"
#include "tests/e2e/sender/AsperaSteps.h"
#include "tests/e2e/sender/CancelAgainSteps.h"
#include "tests/e2e/sender/EditorTyping.h"
#include "upload/files/FileRecordColumns.h"
#include "upload/files/UploadPageModel.h"
#include "upload/files/qa/ui/CDlgVideoQA.h"
#include "upload/files/qa/ui/CWaitProgressDlg.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/files/ui/CDlgUploadAdvertising.h"
#include "upload/metadata/editor/ReleaseMetaDataHandOver.h"
#include "upload/metadata/editor/ui/CDlgUploadMetaData.h"
#include "upload/metadata/editor/ui/MetaDataEditorFrame.h"
#include "upload/metadata/editor/ui/ReleaseMetaDataPanes.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace plenk::e2e {

namespace {

const RouteSpec kRoutes[] = {
    {"socket", "release"}, {"chunked", "release"},    {"cancel", "release"},
    {"aspera", "release"}, {"aspera-cut", "release"}, {"aspera-resume", "release"},
    {"zeph", "release"},   {"holven", "release"},     {"order", "order"},
    // The program's next start in a route's home: what its log-in offers.
    {"next-log-in", "release"},
};

// The artist the metadata step gives every file that has none.
const char kDriverArtist[] = "Sender Run Band";

// LogIn waits for this button to be enabled and OpenPage clicks it, so both steps depend on the
// same index.
constexpr int kUploadMenuButton = 1;

}  // namespace

// The pointer leads into the static table and stays valid while the program runs; the name must
// match exactly.
const RouteSpec* FindRoute(const std::string& name)
{
    for (const RouteSpec& route : kRoutes)
        if (route.name == name) return &route;
    return nullptr;
}

SenderScenario::SenderScenario(const RouteSpec& route, DriverOptions options, CPlenkAgentApp* app)
    : m_route(route), m_options(std::move(options)), m_app(app)
{
    // Without an app no helper is made. Steps can still build its plain list, since the closures
    // touch the windows and helpers only when they are run.
    if (m_app) {
        // Made first because the helpers below take its raw pointer. It is also declared before
        // them in the class, so it is destroyed after them.
        m_answerer = std::make_unique<MessageBoxAnswerer>();
        m_filler = std::make_unique<FileDialogFiller>();
        if (AsperaSteps::Drives(route.name))
            m_aspera = std::make_unique<AsperaSteps>(route, m_options, app, m_answerer.get());
        // The page and button are passed as callbacks, so they are looked up at the time of use
        // rather than now, when the windows may not exist yet.
        m_award = std::make_unique<AwardSteps>(
            m_route.name,
            AwardSteps::Controls{[this] { return Page(); },
                                 [this] { return Main()->BarButton(CPlenkAgentDlg::kPageAction); }, m_answerer.get()});
        if (m_options.cancelAtRow > 0 || route.name == "next-log-in")
            m_cancelAgain = std::make_unique<CancelAgainSteps>(
                m_options.cancelAtRow,
                CancelAgainSteps::Controls{[this] { return Page(); },
                                           [this] { return Main()->BarButton(CPlenkAgentDlg::kPageAction); },
                                           m_answerer.get()});
    }
}

// Defined here because destroying the unique_ptr members needs the full types of AsperaSteps and
// CancelAgainSteps, which the header only declares.
SenderScenario::~SenderScenario() = default;

std::vector<Step> SenderScenario::Steps()
{
    std::vector<Step> steps = {LogIn(),        OpenPage(), AddFiles(),      CheckVideo(),
                               EditMetadata(), Upload(),   WaitForResult(), ListIsEmpty()};
    // This route uploads nothing: it logs in and looks at what is offered, so the usual list is
    // dropped.
    if (m_route.name == "next-log-in" && m_cancelAgain) return {LogIn(), m_cancelAgain->OfferAfterLogIn()};
    if (m_award) m_award->Insert(steps, "upload");
    if (m_aspera) m_aspera->Adapt(steps);
    // The text is the name WaitForResult gives its step, just as "upload" above is the name from
    // Upload; rename them together.
    if (m_options.cancelAtRow > 0 && m_cancelAgain) m_cancelAgain->Adapt(steps, "wait for the upload's end");
    return steps;
}

CPlenkAgentDlg* SenderScenario::Main() const { return m_app ? m_app->MainWindow() : nullptr; }

// Null until the main window exists, and possibly null after that; any route page other than
// "order" uses the release window.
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
    // The automatic log-in runs by itself; the UPLOAD button comes on with the
    // session, which begins once the update check has answered.
    step.done = [this] {
        return Main() && Main()->IsLoggedIn() && !Main()->IsLoggingIn() &&
               Main()->MainMenu()->Button(kUploadMenuButton)->isEnabled();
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
        // The filler is armed before the click that brings up the file dialog, so that it is ready
        // when the dialog appears.
        m_filler->Arm(m_options.files);
        PostClick(Page()->Button(CDlgUploadPage::kAddFiles));
    };
    step.done = [this] {
        // The video's check comes up while the files are added; the worker lists the video after it.
        AcceptVideoCheck();
        // All three must hold: the filler has done its part, the page is no longer adding, and
        // there is at least one row per file. With three files, two rows keep the step waiting.
        if (m_filler->Armed() || Page()->AddingFiles() || Rows() < static_cast<int>(m_options.files.size()))
            return false;
        SavePicture(Main(), m_options.screenshots, "sender-" + m_route.name + "-" + m_route.page + "-page.png");
        return true;
    };
    step.note = [this] { return std::to_string(Rows()) + " of " + std::to_string(m_options.files.size()) + " rows"; };
    return step;
}

// Called on each poll of AddFiles, so it must return quickly and remember between calls which page
// it has seen and which it has answered.
void SenderScenario::AcceptVideoCheck()
{
    if (ShownWindow<CWaitProgressDlg>()) m_videoCheckProgressSeen = true;
    auto* page = ShownWindow<CDlgVideoQA>();
    if (!page) {
        // Forgetting the answered page once none is shown lets the same window object be answered
        // again if it comes up for another video.
        m_videoCheckAnswered = nullptr;
        return;
    }
    // The accepted page may still be visible on the next polls; without this check it would be
    // clicked and counted twice.
    if (page == m_videoCheckAnswered || !page->AcceptButton()->isEnabled()) return;
    // A user reads the page before accepting; a page that never loads is accepted after a while.
    const auto now = std::chrono::steady_clock::now();
    // The waiting time starts when a new page is first seen with its accept button enabled, not
    // when the files were added.
    if (page != m_videoCheckShown) {
        m_videoCheckShown = page;
        m_videoCheckShownAt = now;
    }
    const bool loaded = page->Browser()->LoadsFinished() > 0;
    // A loaded page is accepted at once, an unloaded one after 30 s: first seen at 12 s and never
    // loaded, it is accepted at about 42 s.
    if (!loaded && now - m_videoCheckShownAt < std::chrono::seconds(30)) return;
    m_videoCheckAnswered = page;
    if (loaded) ++m_videoCheckPagesLoaded;
    SavePicture(page, m_options.screenshots, "sender-" + m_route.name + "-video-check.png");
    m_videoCheckPages.push_back(page->Address());
    std::printf("  video check: \"%s\" (accepted, page %s)\n", page->FileLine()->text().toStdString().c_str(),
                loaded ? "loaded" : "not loaded after 30 s");
    std::fflush(stdout);
    // Clicked last, because the picture, address and file line above must be taken while the page
    // is still open.
    PostClick(page->AcceptButton());
}

Step SenderScenario::CheckVideo()
{
    // The result page was accepted while the files were added (see AddFiles).
    Step step("check the video");
    step.timeoutSeconds = 10;
    // Nothing in this step answers a page. The list is filled by the polls of AddFiles, so that
    // step has to come first.
    step.done = [this] { return !m_videoCheckPages.empty(); };
    step.note = [this] {
        if (m_videoCheckPages.empty()) return std::string("no result page came up");
        // Only the last accepted address decides the wording, even when several pages were
        // accepted.
        const bool tests = m_videoCheckPages.back().find("videoQALevel=1") != std::string::npos;
        return std::to_string(m_videoCheckPages.size()) + " result page(s) accepted, " +
               std::to_string(m_videoCheckPagesLoaded) + " loaded" +
               (tests ? ", after the quality tests" : ", basic check only");
    };
    return step;
}

Step SenderScenario::EditMetadata()
{
    Step step("edit the metadata");
    step.start = [this] {
        // One selected row loads every row into the editor, starting there.
        Page()->FileList()->clearSelection();
        // The list needs at least one row here, since topLevelItem(0) is null for an empty list.
        Page()->FileList()->topLevelItem(0)->setSelected(true);
        PostClick(Page()->Button(CDlgUploadPage::kEditInfo));
    };
    step.done = [this] {
        // The order page has its own editor and keeps its state in m_orderEditor; the lines below
        // serve the release editor only.
        if (m_route.page == "order") return m_orderEditor.Tick(*Page());
        auto* editor = ShownWindow<CDlgUploadMetaData>();
        // Before the editor opens, m_editorSeen is false and the step waits; once it has closed,
        // the step ends only if the model's artists are valid.
        if (!editor) return m_editorSeen && ReleaseArtistsValid(Page()->Model());
        m_editorSeen = true;
        const auto now = std::chrono::steady_clock::now();
        // With a tick every 100 ms this lets about one in five act, so the editor can take in one
        // action before the next.
        if (now - m_editorActed < std::chrono::milliseconds(500)) return false;
        m_editorActed = now;
        EditorFileStep(*editor);
        return false;
    };
    step.note = [this] {
        if (m_route.page == "order") return m_orderEditor.Note();
        return "artist typed for " + std::to_string(m_artistsTyped) + " file(s)";
    };
    return step;
}

void SenderScenario::EditorFileStep(CDlgUploadMetaData& editor)
{
    // Typing the title uses up this action; the artist waits for the next one.
    if (TypeOddReleaseTitle(editor, m_oddTitleTyped)) return;
    // The shown pane's artist, typed as a user does when the file has none.
    const std::pair<MetaDataPaneWidget*, int> artists[] = {{editor.AudioPane(), AudioPaneRules::kArtist},
                                                           {editor.VideoPane(), VideoPaneRules::kArtist},
                                                           {editor.ImagePane(), ImagePaneRules::kArtist}};
    for (const auto& [pane, id] : artists) {
        // A hidden pane gives a null field and is passed over, so only the pane of the shown file
        // is typed into.
        auto* edit = pane->isVisible() ? qobject_cast<QLineEdit*>(pane->Control(id)) : nullptr;
        if (!edit) continue;
        const QString artist = edit->text().trimmed();
        // An empty artist or "unknown" in any case is replaced, so " Unknown " is typed over while
        // a real name is kept. On the next action the field holds the typed name, and the editor
        // moves on to Next or OK.
        if (!artist.isEmpty() && artist.compare(QStringLiteral("unknown"), Qt::CaseInsensitive) != 0) continue;
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(kDriverArtist));
        ++m_artistsTyped;
        SaveEditorPicture(editor);
        return;
    }
    SaveEditorPicture(editor);
    // Then the next file, and OK after the last.
    auto* next = editor.Button(MetaDataEditorFrame::kNext);
    // A disabled Next button is taken as the sign of the last file.
    PostClick(next->isEnabled() ? next : editor.Button(MetaDataEditorFrame::kOk));
}

void SenderScenario::SaveEditorPicture(CDlgUploadMetaData& editor)
{
    // The flag takes the result of SavePicture, so a picture that was not saved is tried again on
    // the next call.
    if (!m_editorShot)
        m_editorShot = SavePicture(&editor, m_options.screenshots, "sender-" + m_route.name + "-editor.png");
}

Step SenderScenario::Upload()
{
    Step step("upload");
    step.timeoutSeconds = 30;
    step.start = [this] {
        // Remembered before the click so that the note can tell a message raised by this upload
        // from earlier ones.
        m_messagesBeforeUpload = m_answerer->Texts().size();
        // Taken before the click, because uploaded files leave the list and could not be read
        // afterwards.
        m_uploadedRows = ListedRows();
        PostClick(Main()->BarButton(CPlenkAgentDlg::kPageAction));
    };
    step.done = [this] {
        // The page's Upload opens the transfer window itself.
        m_transfer = ShownWindow<CDlgUploadProgress>();
        if (!m_transfer) return false;
        // The smaller number bounds the loop over the result slots, so it never reads past
        // kMaxTransferFiles however many files were added.
        const int files = std::min(static_cast<int>(m_options.files.size()), kMaxTransferFiles);
        // Connected once, since returning true ends the step. The results are copied as the dialog
        // finishes, while the window still exists, and the window as context drops the connection
        // when it is destroyed.
        QObject::connect(m_transfer, &QDialog::finished, m_transfer, [this, files](int result) {
            m_result = result;
            for (int i = 0; i < files; ++i) m_fileResults.push_back(m_transfer->Progress().FileUploadResults()[i]);
        });
        return true;
    };
    step.note = [this] {
        if (m_transfer) return std::string("the page opened the transfer window");
        const auto& texts = m_answerer->Texts();
        // Without a transfer window, a message that came up since the click is reported as the
        // reason for the refusal.
        return texts.size() > m_messagesBeforeUpload ? "refused: " + texts.back() : std::string("no transfer window");
    };
    return step;
}

Step SenderScenario::WaitForResult()
{
    Step step("wait for the upload's end");
    step.timeoutSeconds = 300;
    step.done = [this] {
        // Checked before the window, which may already be gone: m_transfer is a QPointer and turns
        // null when the window is destroyed.
        if (m_result) return true;
        if (!m_transfer) return false;
        if (!m_transferShot && m_transfer->isVisible())
            m_transferShot = SavePicture(m_transfer, m_options.screenshots, "sender-" + m_route.name + "-transfer.png");
        // "Cancel all uploads" while the first file is under way.
        if (m_options.cancel && !m_cancelAsked && m_transfer->List()->rowCount() > 0 &&
            m_transfer->List()->ProgressBar(0)->text() == QStringLiteral("Uploading...")) {
            // Remembered so that later polls do not click again while the bar still shows the same
            // text; Record reports it too.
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
    // Uploaded files leave the list; cancelled ones stay for another try.
    Step step(m_options.cancel ? "the cancelled files stay listed" : "the list is empty afterwards");
    // With cancelling, one row left is enough; otherwise every row must be gone.
    step.done = [this] { return m_options.cancel ? Rows() > 0 : Rows() == 0; };
    step.timeoutSeconds = 10;
    step.note = [this] { return std::to_string(Rows()) + " rows listed"; };
    return step;
}

nlohmann::json SenderScenario::ListedRows() const
{
    const bool order = m_route.page == "order";
    // An order has no title and artist of its own, so its spot title and brand fill those keys and
    // the result keeps one shape for both pages.
    const int title = order ? int(kOrderSpotTitle) : int(kUploadTitle);
    const int artist = order ? int(kOrderBrand) : int(kUploadArtist);
    nlohmann::json rows = nlohmann::json::array();
    const UploadPageModel& model = Page()->Model();
    // Path and GUID sit in the same columns of both records.
    for (int row = 0; row < model.RowCount(); ++row)
        rows.push_back({{"path", model.Text(row, kUploadPath)},
                        {"asset_guid", model.Text(row, kUploadAssetGuid)},
                        {"title", model.Text(row, title)},
                        {"artist", model.Text(row, artist)}});
    return rows;
}

void SenderScenario::Record(nlohmann::json& extra) const
{
    extra["page"] = m_route.page;
    extra["video_check_pages"] = m_videoCheckPages;
    extra["video_check_progress_seen"] = m_videoCheckProgressSeen;
    extra["video_check_pages_loaded"] = m_videoCheckPagesLoaded;
    // Stays JSON null when the transfer never finished, which keeps that case apart from a result
    // of 0.
    extra["result"] = m_result ? nlohmann::json(*m_result) : nlohmann::json();
    extra["file_results"] = m_fileResults;
    // The answerer is missing when the scenario was built without an app; the key is still
    // written, with an empty list.
    extra["messages"] = m_answerer ? m_answerer->Texts() : std::vector<std::string>();
    extra["files"] = m_options.files;
    extra["cancel_asked"] = m_cancelAsked;
    extra["release_title"] = m_oddTitleTyped ? kOddReleaseTitle : "";
    m_orderEditor.Record(extra);
    if (m_aspera) m_aspera->Record(extra);
    if (m_award) m_award->Record(extra);
    if (m_cancelAgain) m_cancelAgain->Record(extra);
    // Holds the rows as they were at the upload click, or an empty array if that step never
    // started. Written after the helpers, so it stands even if one of them used the same key.
    extra["rows"] = m_uploadedRows;
}

}  // namespace plenk::e2e
