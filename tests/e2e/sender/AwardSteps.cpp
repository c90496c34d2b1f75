/*
 * Splices award-route steps into a scenario's step list around its upload step, for the routes
 * that IsAwardRoute accepts. The step builders return lambdas that capture this object, so it has
 * to outlive the list they are inserted into. Evidence comes from the message box answerer's
 * growing list of texts: a step notes the list's length before it clicks, then searches from that
 * index. Record writes the outcome under the same two keys for both award routes.
 */
#include "tests/e2e/sender/AwardSteps.h"

#include "tests/e2e/sender/WindowHelpers.h"
#include "upload/files/UploadHandOver.h"
#include "upload/files/ui/CDlgUploadPage.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <QLineEdit>
#include <QTest>
#include <algorithm>

namespace plenk::e2e {

namespace {

// The Nominee ID the HOLVEN route types; it names the release on the service.
const char kNomineeId[] = "NOM-2026-0042";

}  // namespace

AwardSteps::AwardSteps(std::string route, Controls controls)
    : m_route(std::move(route)), m_controls(std::move(controls))
{
}

void AwardSteps::Insert(std::vector<Step>& steps, const std::string& upload)
{
    // Without a step of the given name the list is left as it was.
    if (!IsAwardRoute(m_route)) return;
    auto at = std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == upload; });
    if (at == steps.end()) return;
    if (m_route == "holven") {
        at = steps.insert(at, {UploadWithoutNomineeId(), TypeNomineeId()});
        // insert returns the first new step, so two further on is the upload step again: [refused,
        // typed, upload].
        at += 2;
    }
    if (m_route == "zeph") steps.insert(at + 1, SubmissionIdQuestionAnswered());
}

// Matches part of a text, from index `since` on. With 3 messages before a click, `since` is 3 and
// the search starts at the fourth; if none was added the result is false.
bool AwardSteps::MessageShownSince(const char* text, std::size_t since) const
{
    const auto& texts = m_controls.answerer->Texts();
    for (std::size_t i = since; i < texts.size(); ++i)
        if (texts[i].find(text) != std::string::npos) return true;
    return false;
}

Step AwardSteps::UploadWithoutNomineeId()
{
    Step step("upload without a Nominee ID");
    step.timeoutSeconds = 30;
    step.start = [this] {
        // Counted before the click, so an older message with the same wording can't pass for this
        // refusal.
        m_messagesBefore = m_controls.answerer->Texts().size();
        m_refusedIdText = m_controls.page()->IdEdit()->text().toStdString();
        PostClick(m_controls.uploadButton());
    };
    // Refused on the page: the message, and no transfer window.
    step.done = [this] {
        return MessageShownSince(kNomineeIdMessage, m_messagesBefore) && !ShownWindow<CDlgUploadProgress>();
    };
    step.note = [this] {
        return "refused with the ID field holding \"" + m_refusedIdText + "\"" +
               (ShownWindow<CDlgUploadProgress>() ? ", but a transfer window opened" : "");
    };
    return step;
}

Step AwardSteps::TypeNomineeId()
{
    Step step("type the Nominee ID");
    step.start = [this] {
        QLineEdit* edit = m_controls.page()->IdEdit();
        // Clicked (the page clears its hint on focus), everything selected, then typed over.
        QTest::mouseClick(edit, Qt::LeftButton);
        // With everything selected the first typed character replaces the old text; otherwise the
        // ID would be added to it and the exact comparison in `done` would fail.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromLatin1(kNomineeId));
    };
    step.done = [this] { return m_controls.page()->IdEdit()->text() == QString::fromLatin1(kNomineeId); };
    step.note = [this] { return "ID field: \"" + m_controls.page()->IdEdit()->text().toStdString() + "\""; };
    return step;
}

Step AwardSteps::SubmissionIdQuestionAnswered()
{
    // The upload step's click asked it before the transfer window opened.
    Step step("Submission ID question answered");
    step.timeoutSeconds = 5;
    // Searches from 0 because the question came up during the previous step, before this one could
    // take a count.
    step.done = [this] { return MessageShownSince(kSubmissionIdQuestion, 0); };
    step.note = [this] {
        return MessageShownSince(kSubmissionIdQuestion, 0) ? std::string("answered yes, no Submission ID")
                                                           : std::string("the page did not ask");
    };
    return step;
}

void AwardSteps::Record(nlohmann::json& extra) const
{
    if (!IsAwardRoute(m_route)) return;
    extra["award_id_refused"] = m_refusedIdText;
    extra["award_id_typed"] = m_route == "holven" ? kNomineeId : "";
}

}  // namespace plenk::e2e
