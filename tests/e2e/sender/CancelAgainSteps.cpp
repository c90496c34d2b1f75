/*
 * Cancels a running upload at a chosen row, then uploads what is left and records both outcomes. A
 * timer, independent of the scenario's steps, watches the transfer window and clicks Cancel; the
 * steps added by Adapt wait for that window to go, snapshot the listed rows, upload again and
 * snapshot once more. OfferAfterLogIn is a separate path for a later program start and doesn't
 * start the timer. Timer, step lambdas and dialog handlers share this object's members, so it has
 * to outlive them all.
 */
#include "tests/e2e/sender/CancelAgainSteps.h"

#include "shell/widgets/CIpListCtrl.h"
#include "shell/widgets/CPlenkCBitmapButton.h"
#include "shell/widgets/CProgressListCtrl.h"
#include "shell/widgets/CTextProgressCtrl.h"
#include "tests/e2e/sender/WindowHelpers.h"
#include "upload/files/FileRecordColumns.h"
#include "upload/files/ui/CDlgUploadPage.h"
#include "upload/transfer/CDlgUploadASPERAProgress.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <algorithm>
#include <cstdio>

namespace plenk::e2e {

namespace {

const char kOfferQuestion[] = "You have incomplete uploads!";

// How long the next log-in is watched for an offer that never comes.
constexpr auto kOfferWait = std::chrono::seconds(15);

}  // namespace

CancelAgainSteps::CancelAgainSteps(int cancelAtRow, Controls controls)
    : m_cancelAtRow(cancelAtRow), m_controls(std::move(controls))
{
    // Connected here but started in Adapt, so a run that uses just OfferAfterLogIn cancels
    // nothing.
    connect(&m_watch, &QTimer::timeout, this, &CancelAgainSteps::Watch);
}

// Yields one window under two types: the return value for its list and Cancel button, `dialog` for
// its lifetime and finished signal. When neither kind shows, `dialog` is left untouched, so
// callers set it to null first.
UploadProgressWindow* CancelAgainSteps::ShownTransfer(QDialog** dialog) const
{
    if (auto* web = ShownWindow<CDlgUploadProgress>()) {
        if (dialog) *dialog = web;
        return web;
    }
    if (auto* accelerated = ShownWindow<CDlgUploadASPERAProgress>()) {
        if (dialog) *dialog = accelerated;
        return accelerated;
    }
    return nullptr;
}

// Runs on each timer tick and returns early until every condition for the cancel holds; the next
// tick simply looks again.
void CancelAgainSteps::Watch()
{
    // The first upload's window: "Cancel all uploads" once the chosen row starts.
    QDialog* dialog = nullptr;
    UploadProgressWindow* window = ShownTransfer(&dialog);
    if (!window || m_cancelAsked) return;
    if (!m_first) m_first = dialog;
    if (dialog != m_first) return;
    // From counting at 1 to counting at 0: a chosen row 2 becomes index 1, and the list needs at
    // least two rows before its bar is read.
    const int row = m_cancelAtRow - 1;
    if (window->List()->rowCount() <= row) return;
    // Started (or, when it went by between two looks, already ended).
    const CTextProgressCtrl* bar = window->List()->ProgressBar(row);
    if (!bar || bar->text().isEmpty() || bar->text() == QStringLiteral("Queued")) return;
    // While a file is prepared the window offers no Cancel: a user waits for it.
    if (!window->CancelButton()->isEnabled()) return;
    // Set before the click and followed by stopping the timer, so Cancel is clicked once. RowsLeft
    // also relies on this flag.
    m_cancelAsked = true;
    m_watch.stop();
    // Taken before the click, so the texts show the state the cancel met. Rows without a bar are
    // left out, so a position in this list equals the row index just when every row has a bar.
    for (int i = 0; i < window->List()->rowCount(); ++i)
        if (const CTextProgressCtrl* rowBar = window->List()->ProgressBar(i))
            m_rowTextsAtCancel.push_back(rowBar->text().toStdString());
    std::printf("  cancel: row %d started (%s)\n", m_cancelAtRow, bar->text().toStdString().c_str());
    std::fflush(stdout);
    PostClick(window->CancelButton());
}

void CancelAgainSteps::Adapt(std::vector<Step>& steps, const std::string& waitStep)
{
    // Started before the search for the wait step, so the cancel is attempted even when that step
    // isn't found and the list stays unchanged.
    m_watch.start(50);
    const auto wait = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == waitStep; });
    if (wait == steps.end()) return;
    // The wait step itself stays: [log in, upload, wait, check] becomes [log in, upload, wait]
    // plus the four steps below.
    steps.erase(wait + 1, steps.end());
    steps.push_back(RowsLeft());
    steps.push_back(UploadAgain());
    steps.push_back(WaitForSecondEnd());
    steps.push_back(RowsAfterAgain());
}

nlohmann::json CancelAgainSteps::ListedRows() const
{
    nlohmann::json rows = nlohmann::json::array();
    const CDlgUploadPage* page = m_controls.page();
    // A missing page gives an empty array, which the later steps treat like a page with no rows
    // left.
    if (!page) return rows;
    // Path and GUID sit in the same columns of both records.
    for (int row = 0; row < page->Model().RowCount(); ++row)
        rows.push_back({{"path", page->Model().Text(row, kUploadPath)},
                        {"asset_guid", page->Model().Text(row, kUploadAssetGuid)},
                        {"name", page->Model().Text(row, kUploadDisplayName)}});
    return rows;
}

Step CancelAgainSteps::RowsLeft()
{
    Step step("the rows left listed after the cancel");
    step.timeoutSeconds = 10;
    step.done = [this] {
        // m_first is a QPointer and turns null when the dialog is destroyed. It is null before the
        // first window appears too, hence the additional test of m_cancelAsked.
        if (!m_cancelAsked || m_first) return false;  // the first window has ended
        // This snapshot decides whether the second upload is skipped and how many file results are
        // read from it.
        m_rowsLeft = ListedRows();
        return true;
    };
    step.note = [this] {
        std::string names;
        for (const auto& row : m_rowsLeft) names += (names.empty() ? "" : ", ") + row["name"].get<std::string>();
        return std::to_string(m_rowsLeft.size()) + " row(s): " + names;
    };
    return step;
}

Step CancelAgainSteps::UploadAgain()
{
    Step step("upload the listed rows again");
    step.timeoutSeconds = 30;
    step.skipWhen = [this] { return m_rowsLeft.empty() ? std::string("no row is left") : std::string(); };
    step.start = [this] {
        m_messagesBefore = m_controls.answerer->Texts().size();
        PostClick(m_controls.uploadButton());
    };
    step.done = [this] {
        QDialog* dialog = nullptr;
        if (!ShownTransfer(&dialog)) return false;
        m_second = dialog;
        m_secondSeen = true;
        // Taken now and captured by value, because the handler runs later. With 3 rows left it
        // reads results 0 to 2, and kMaxTransferFiles caps the index.
        const int files = static_cast<int>(m_rowsLeft.size());
        // The results are copied while the dialog still exists, so later steps needn't touch it.
        // As the connection's context object, the dialog also ends the connection when it is
        // destroyed.
        QObject::connect(dialog, &QDialog::finished, dialog, [this, files, dialog](int result) {
            m_againResult = result;
            // ShownTransfer yields one of two kinds, so when the first cast fails the dialog is
            // the accelerated one.
            const auto& results = qobject_cast<CDlgUploadProgress*>(dialog)
                                      ? qobject_cast<CDlgUploadProgress*>(dialog)->Progress().FileUploadResults()
                                      : qobject_cast<CDlgUploadASPERAProgress*>(dialog)->Progress().FileUploadResults();
            for (int i = 0; i < files && i < kMaxTransferFiles; ++i) m_againFileResults.push_back(results[i]);
        });
        return true;
    };
    step.note = [this] {
        if (m_secondSeen) return std::string("the page opened the transfer window");
        const auto& texts = m_controls.answerer->Texts();
        // A longer message list means a message box came up instead of a window; its newest text
        // is quoted as the reason.
        return texts.size() > m_messagesBefore ? "refused: " + texts.back() : std::string("no transfer window");
    };
    return step;
}

Step CancelAgainSteps::WaitForSecondEnd()
{
    Step step("wait for the second upload's end");
    step.timeoutSeconds = 300;
    step.skipWhen = [this] { return m_rowsLeft.empty() ? std::string("no row is left") : std::string(); };
    // Waits on the value stored by the finished handler, which stays valid after the window has
    // gone.
    step.done = [this] { return m_againResult.has_value(); };
    step.note = [this] { return m_againResult ? "result " + std::to_string(*m_againResult) : std::string("none"); };
    return step;
}

Step CancelAgainSteps::RowsAfterAgain()
{
    Step step("the rows listed after uploading again");
    step.timeoutSeconds = 10;
    step.done = [this] {
        m_rowsAfterAgain = ListedRows();
        return true;
    };
    step.note = [this] { return std::to_string(m_rowsAfterAgain.size()) + " row(s)"; };
    return step;
}

// Looks through all messages since the program started, since the offer can come up before this
// step begins.
bool CancelAgainSteps::OfferShown() const
{
    const auto& texts = m_controls.answerer->Texts();
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& text) { return text.find(kOfferQuestion) != std::string::npos; });
}

Step CancelAgainSteps::OfferAfterLogIn()
{
    // After the log-in the program offers what earlier runs left staged (the
    // answerer says yes) and resumes it; with nothing left it asks nothing.
    Step step("the log-in's offer of incomplete uploads");
    step.timeoutSeconds = 300;
    step.start = [this] { m_offerWatchStart = std::chrono::steady_clock::now(); };
    step.done = [this] {
        QDialog* dialog = nullptr;
        if (auto* window = ShownTransfer(&dialog)) {
            // Keeps the largest row count seen over the polls, so a look at a partly filled list
            // doesn't lower it.
            m_resumeRows = std::max(m_resumeRows, window->List()->rowCount());
            // `done` runs repeatedly; the set pointer keeps the same dialog from being connected
            // again on each poll.
            if (!m_second) {
                m_second = dialog;
                QObject::connect(dialog, &QDialog::finished, dialog, [this](int result) { m_resumeResult = result; });
            }
        }
        m_offerSeen = m_offerSeen || OfferShown();
        // Once an offer was seen, the step waits for the resumed window's result, however long
        // past kOfferWait, up to the step's timeout. With no offer it ends after just over 15
        // seconds, which counts as nothing offered.
        if (m_offerSeen) return m_resumeResult.has_value();
        return std::chrono::steady_clock::now() - m_offerWatchStart > kOfferWait;
    };
    step.note = [this] {
        if (!m_offerSeen) return std::string("nothing offered");
        return "offered; resumed " + std::to_string(m_resumeRows) + " file(s), result " +
               (m_resumeResult ? std::to_string(*m_resumeResult) : std::string("none"));
    };
    return step;
}

void CancelAgainSteps::Record(nlohmann::json& extra) const
{
    nlohmann::json record;
    record["cancel_at_row"] = m_cancelAtRow;
    record["cancel_asked"] = m_cancelAsked;
    record["row_texts_at_cancel"] = m_rowTextsAtCancel;
    record["rows_left"] = m_rowsLeft;
    // Null marks an upload whose end was not seen, which keeps it apart from a result of 0.
    record["again_result"] = m_againResult ? nlohmann::json(*m_againResult) : nlohmann::json();
    record["again_file_results"] = m_againFileResults;
    record["rows_after_again"] = m_rowsAfterAgain;
    record["offered"] = m_offerSeen;
    record["resume_result"] = m_resumeResult ? nlohmann::json(*m_resumeResult) : nlohmann::json();
    record["resumed_rows"] = m_resumeRows;
    extra["cancel_again"] = record;
}

}  // namespace plenk::e2e
