/*
 * Reworks a ready-made list of named test steps so that it drives the accelerated transfer window
 * on three routes: a plain upload, one whose session is cut, and one resumed after log-in. Adapt
 * edits the list once, and the steps' callbacks do the work later, when they are run. They share
 * state through the object: the upload or resume step finds the window and hooks its finish, the
 * waiting step polls for the stored result, and Record writes the outcome as JSON. The callbacks
 * capture this, so the object must outlive the steps.
 */
#include "tests/e2e/sender/AsperaSteps.h"

#include "shell/app/CPlenkAgentApp.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "shell/widgets/ControlId.h"
#include "tests/e2e/sender/SenderScenario.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/transfer/CDlgUploadASPERAProgress.h"

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace plenk::e2e {

namespace {

// What a user types into the page's Nominee ID edit: the release's name.
const char kNomineeId[] = "NOM-4711";

// Swaps the step called name for another one, which may carry a different name. Without a match
// the list stays as it was. The replacement is moved in, so a name should occur just once: a
// second match would get what the move left behind.
void Replace(std::vector<Step>& steps, const std::string& name, Step step)
{
    for (Step& s : steps)
        if (s.name == name) s = std::move(step);
}

}  // namespace

bool AsperaSteps::Drives(const std::string& route)
{
    return route == "aspera" || route == "aspera-cut" || route == "aspera-resume";
}

// The file count is capped at kMaxTransferFiles; the finish handler later uses it as the number of
// per-file results to read on routes that start their own upload.
AsperaSteps::AsperaSteps(const RouteSpec& route, const DriverOptions& options, CPlenkAgentApp* app,
                         const MessageBoxAnswerer* answerer)
    : m_route(route.name),
      m_screenshots(options.screenshots),
      m_files(std::min(static_cast<int>(options.files.size()), kMaxTransferFiles)),
      m_app(app),
      m_answerer(answerer)
{
    // With the variable unset the path keeps its initial value, and an empty path makes the
    // browser step skip itself.
    if (const char* record = std::getenv("SENDER_BROWSER_RECORD")) m_browserRecord = record;
}

CPlenkAgentDlg* AsperaSteps::Main() const { return m_app ? m_app->MainWindow() : nullptr; }

// The windows are looked up anew on each call, since they come and go during a run. A missing one
// gives null here and 0 in Rows, so polling callbacks can ask at any moment.
CDlgUploadPage* AsperaSteps::Page() const { return Main() ? Main()->ReleaseWindow() : nullptr; }

int AsperaSteps::Rows() const { return Page() ? Page()->FileList()->topLevelItemCount() : 0; }

void AsperaSteps::Adapt(std::vector<Step>& steps)
{
    if (m_route == "aspera-resume") {
        // Only the log-in: the program itself offers what the last run left.
        steps.erase(std::remove_if(steps.begin(), steps.end(), [](const Step& s) { return s.name != "log in"; }),
                    steps.end());
        steps.push_back(ResumedAfterLogIn());
        return;
    }
    // Must come before the insertions below: they look for the step by its name, and the upload
    // step is changed in place, keeping its name and position.
    for (Step& step : steps)
        if (step.name == "upload") TakeOverUpload(step);
    Replace(steps, "wait for the upload's end", WaitForResult());
    if (m_route == "aspera") {
        const auto upload = std::find_if(steps.begin(), steps.end(), [](const Step& s) { return s.name == "upload"; });
        steps.insert(upload, NameTheRelease());
        // Searched only after the first insert, because inserting into a vector invalidates
        // earlier iterators. If the name is absent, the new step lands at the end of the list.
        const auto end = std::find_if(steps.begin(), steps.end(),
                                      [](const Step& s) { return s.name == "the list is empty afterwards"; });
        steps.insert(end, ReleasePageOpened());
    } else {
        Replace(steps, "the list is empty afterwards", FailedFileStaysListed());
    }
}

Step AsperaSteps::NameTheRelease()
{
    // The HOLVEN edition shows the ID edit; its text makes the upload a release.
    Step step("give the release its Nominee ID");
    step.timeoutSeconds = 10;
    step.start = [this] {
        auto* edit = qobject_cast<QLineEdit*>(FindControl(Page(), CDlgUploadPage::kIdEdit));
        if (!edit || !edit->isVisible() || !edit->isEnabled()) return;
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(kNomineeId));
        // Reads the text back from the edit instead of assuming it arrived. If the field took only
        // six characters, this would hold "NOM-47" and the step would not count as done.
        m_nomineeId = edit->text().toStdString();
    };
    step.done = [this] { return m_nomineeId == kNomineeId; };
    step.note = [this] { return m_nomineeId.empty() ? std::string("no ID edit shown") : "typed " + m_nomineeId; };
    return step;
}

void AsperaSteps::TakeOverUpload(Step& upload)
{
    // The click on Upload stays the route's own; the window it opens is the accelerated one.
    upload.start = [this, click = upload.start] {
        // Marks where this upload's messages begin. It has to be taken before the click, as the
        // click itself may already raise a refusal box.
        m_messagesBeforeUpload = m_answerer->Texts().size();
        if (click) click();
    };
    upload.done = [this] { return TakeTransferWindow(); };
    upload.note = [this] {
        if (m_transfer) return std::string("the page opened the accelerated transfer window");
        const auto& texts = m_answerer->Texts();
        return texts.size() > m_messagesBeforeUpload ? "refused: " + texts.back() : std::string("no transfer window");
    };
}

bool AsperaSteps::TakeTransferWindow()
{
    // The flag outlasts the window, so the step still counts as done after a quick transfer has
    // closed, and the finish handler is connected only once.
    if (m_transferSeen) return true;
    m_transfer = ShownWindow<CDlgUploadASPERAProgress>();
    if (!m_transfer) return false;
    m_transferSeen = true;
    m_windowRows = m_transfer->List()->rowCount();
    // Results are copied while the window still exists. A resumed run takes its count from the
    // window's rows, because its files come from the earlier run and not from the options.
    QObject::connect(m_transfer, &QDialog::finished, m_transfer, [this](int result) {
        m_result = result;
        const int files = m_route == "aspera-resume" ? m_windowRows : m_files;
        for (int i = 0; i < files; ++i) m_fileResults.push_back(m_transfer->Progress().FileUploadResults()[i]);
    });
    return true;
}

void AsperaSteps::PictureMidRun(const std::string& name)
{
    if (m_transferShot || !m_transfer || !m_transfer->isVisible()) return;
    // Small files can pass between two ticks: the first picture of the window
    // stays unless a later tick sees a file under way.
    const int percent = m_transfer->FileBar()->value();
    // Example: a tick at 0 percent saves a first picture, further ticks at 0 return early, and a
    // tick at 40 saves again under the same name and ends the picture taking. A failed save leaves
    // its flag false, so the next tick tries again.
    const bool underWay = percent >= 1 && percent <= 98;
    if (!underWay && m_transferShownShot) return;
    const bool saved = SavePicture(m_transfer, m_screenshots, name);
    (underWay ? m_transferShot : m_transferShownShot) = saved;
}

Step AsperaSteps::WaitForResult()
{
    Step step("wait for the upload's end");
    step.timeoutSeconds = 300;
    // Any result code ends the wait, failure included, which the cut route relies on; the code
    // itself goes into the note and the record.
    step.done = [this] {
        PictureMidRun("sender-" + m_route + "-transfer.png");
        return m_result.has_value();
    };
    step.note = [this] { return m_result ? "result " + std::to_string(*m_result) : std::string("no result"); };
    return step;
}

// The record is read afresh on each call, one address per line, so lines written while a step is
// polling are noticed. A file that cannot be opened gives an empty list.
std::vector<std::string> AsperaSteps::BrowserAddresses() const
{
    std::vector<std::string> addresses;
    std::ifstream in(m_browserRecord);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) addresses.push_back(line);
    return addresses;
}

Step AsperaSteps::ReleasePageOpened()
{
    Step step("the release page opened in the browser");
    step.timeoutSeconds = 20;
    step.skipWhen = [this] {
        return m_browserRecord.empty() ? std::string("no recording browser (SENDER_BROWSER_RECORD unset)")
                                       : std::string();
    };
    step.done = [this] { return !BrowserAddresses().empty(); };
    step.note = [this] {
        const auto addresses = BrowserAddresses();
        if (addresses.empty()) return std::string("nothing opened");
        // The note is printed: the agent token shows only its first characters, as in the program's logs.
        static const std::regex token("(agentTokenId=[^&]{4})[^&]*", std::regex::icase);
        // For example, "agentTokenId=abcd1234&x=1" becomes "agentTokenId=abcd...&x=1".
        return std::regex_replace(addresses.front(), token, "$1...");
    };
    return step;
}

bool AsperaSteps::MessageSeenSinceUpload(const std::string& part) const
{
    const auto& texts = m_answerer->Texts();
    // With two messages before the upload and three now, only the third is searched. The min keeps
    // the start iterator inside the list should it be shorter than the mark.
    return std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(std::min(m_messagesBeforeUpload, texts.size())),
                       texts.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

Step AsperaSteps::FailedFileStaysListed()
{
    // The page keeps the file whose session was cut and says so.
    Step step("the cut file stays listed");
    step.timeoutSeconds = 20;
    step.done = [this] { return Rows() > 0 && MessageSeenSinceUpload("Some files failed to upload"); };
    step.note = [this] { return std::to_string(Rows()) + " rows listed"; };
    return step;
}

Step AsperaSteps::ResumedAfterLogIn()
{
    // After the log-in the program asks about the incomplete upload (the
    // answerer says yes) and runs the transfer window in resume mode.
    Step step("the incomplete upload is resumed after the log-in");
    step.timeoutSeconds = 300;
    step.done = [this] {
        // No upload step exists on this route, so the window is picked up here. Rows may be filled
        // in after it appears: with 0 on the first tick and 3 on a later one, the maximum becomes
        // 3, and the finish handler then reads three results.
        if (TakeTransferWindow() && m_transfer && m_transfer->isVisible())
            m_windowRows = std::max(m_windowRows, m_transfer->List()->rowCount());
        PictureMidRun("sender-aspera-resume-transfer.png");
        return m_result.has_value();
    };
    step.note = [this] {
        if (!m_transferSeen) return std::string("no transfer window came up");
        return "result " + (m_result ? std::to_string(*m_result) : std::string("none")) + " for " +
               std::to_string(m_fileResults.size()) + " file(s)";
    };
    return step;
}

void AsperaSteps::Record(nlohmann::json& extra) const
{
    // A run without a result is written as null, which keeps it distinct from a result of 0.
    extra["result"] = m_result ? nlohmann::json(*m_result) : nlohmann::json();
    extra["file_results"] = m_fileResults;
    extra["nominee_id"] = m_nomineeId;
    extra["browser_addresses"] = BrowserAddresses();
}

}  // namespace plenk::e2e
