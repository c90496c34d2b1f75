#include "upload/files/UploadHandOver.h"

#include "core/settings/AgentSettings.h"
#include "upload/transfer/UploadTypes.h"

#include <filesystem>
#include <strings.h>
#include <system_error>
#include <utility>

namespace plenk {

namespace {

const std::string kLeaveBlank = "Leave blank if not a release";
const std::string kSomeFailed = "Some files failed to upload";
const std::string kNomineePlaceholder = "Please provide a Nominee ID";

bool EmptyOr(const std::string& text, const std::string& placeholder)
{
    return text.empty() || strcasecmp(text.c_str(), placeholder.c_str()) == 0;
}

// An upload's result messages hold one "%s": the support sentence ("If you
// have any questions please call Support at ...") goes there.
std::string WithSupport(std::string text, const std::string& support)
{
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, support);
    return text;
}

// '"a", "b"': each name quoted, so that a name with a comma stays one.
std::string NameList(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
    return list;
}

}  // namespace

UploadStartChoice ChooseUploadStart(UploadPageKind kind, const AgentSettings& settings, const std::string& idText)
{
    UploadStartChoice choice;
    choice.title = idText;
    if (kind == UploadPageKind::Order) {
        choice.releaseFlag = !EmptyOr(idText, kLeaveBlank);
        return choice;
    }
    if (settings.is_holven) {
        if (EmptyOr(idText, kNomineePlaceholder)) {
            choice.step = UploadStartChoice::Refuse;
            choice.message = kNomineeIdMessage;
            return choice;
        }
        choice.releaseFlag = true;
        return choice;
    }
    if (settings.is_zeph) {
        // The Submission ID names the award entry; it never makes a release.
        if (EmptyOr(idText, kLeaveBlank)) {
            choice.step = UploadStartChoice::AskSubmissionId;
            choice.title.clear();
        }
        return choice;
    }
    choice.releaseFlag = !EmptyOr(idText, kLeaveBlank);
    return choice;
}

std::string UploadSupportText(const AgentSettings& settings)
{
    return "If you have any questions please call Support at " + settings.support_text_north_america +
           " in North America or " + settings.support_text_europe + " in Europe.";
}

namespace {

// The outcome of `result` before any word on unconfirmed files.
UploadOutcome ResultOutcome(UploadPageKind kind, TransferWindowKind window, int result, const std::string& supportText,
                            bool releaseUnanswered)
{
    const bool release = kind == UploadPageKind::Release;
    const bool accelerated = window == TransferWindowKind::Accelerated;
    const std::string prefix =
        accelerated ? "PLENK Manager: DLGUploadAsset: ASPERA: " : "PLENK Manager: DLGUploadAsset: ";
    UploadOutcome outcome;
    if (result >= 0 || result == kUploadAllNoRelease) {
        outcome.resetPage = true;
        // The release page's web route leaves no chunk files behind it; the order page empties the folder on both.
        outcome.emptyChunkFolder = accelerated || !release;
        outcome.openCreatedPage = result >= 0;
        return outcome;
    }
    switch (result) {
        case kUploadSomeFailed:
            outcome.removeUploadedRows = true;
            outcome.selectFirstRow = true;
            outcome.message = WithSupport(
                kSomeFailed + ", they have been left in the upload window. Please review & attempt to re-upload. %s",
                supportText);
            break;
        case kUploadSomeFailedRelease:
            outcome.restoreIdPlaceholder = true;
            outcome.removeUploadedRows = true;
            outcome.selectFirstRow = true;
            outcome.message = WithSupport(kSomeFailed +
                                              ", they have been left in the upload window. Please review & attempt "
                                              "to re-upload and add them to your " +
                                              (release ? "release" : "order") + " from the website. %s",
                                          supportText);
            break;
        case kUploadAllFailedRelease:
            outcome.removeUploadedRows = true;  // a committed row leaves, whatever else failed
            outcome.selectFirstRow = true;
            outcome.message =
                WithSupport("All of the files failed to upload. Please review & attempt to re-upload. %s", supportText);
            break;
        case kUploadCancelled:
            // Files committed before the cancel leave the list, so uploading again never commits them twice.
            outcome.removeUploadedRows = true;
            outcome.selectFirstRow = true;
            break;
        case kUploadReleaseNotCommitted:
            // After a cancel not every row was sent: those stay listed.
            outcome.removeUploadedRows = true;
            outcome.selectFirstRow = true;
            outcome.errorLog = prefix + (release ? "Failed to Commit the Release" : "Failed to Commit the Order");
            // Without an answer the service may have made it: creating it again could make it twice.
            outcome.message = WithSupport(
                std::string("The ") + (release ? "release" : "order") +
                    (releaseUnanswered ? " may still have been created, but the service did not confirm it; "
                                         "the files have been uploaded. Please check your account before "
                                         "creating it again. %s"
                                       : " could not be created but the files have been uploaded. %s"),
                supportText);
            break;
        default:
            outcome.removeUploadedRows = true;
            outcome.errorLog = prefix + "Unknown Upload Error";
            outcome.message = WithSupport(
                "An Unknown error occured during the upload. Please review, attempt to re-upload. %s", supportText);
            break;
    }
    // The accelerated window may have copied files to its staging folder: the rows of
    // both pages follow the copies, so a later upload sends the same copy.
    outcome.writeBackAllPaths = accelerated && (outcome.removeUploadedRows || result == kUploadAllFailedRelease);
    return outcome;
}

}  // namespace

namespace {

// `named` ("The service did not ... of <names>"), what the service may hold,
// `where` the files are now (empty: nowhere to say) and the check asked for.
std::string MayHoldText(const std::string& named, const std::vector<std::string>& names, const std::string& where)
{
    const bool one = names.size() == 1;
    return named + NameList(names) + "; it may already hold " + (one ? "this file" : "these files") + where +
           ". Please check your account before uploading " + (one ? "it" : "them") + " again.";
}

}  // namespace

std::string UnconfirmedFilesText(const std::vector<std::string>& names)
{
    return MayHoldText("The service did not confirm the upload of ", names,
                       std::string(names.size() == 1 ? ", which has" : ", which have") +
                           " been left in the upload window marked as possibly uploaded");
}

std::string ResumedUnconfirmedFilesText(const std::vector<std::string>& names)
{
    return MayHoldText("The service did not answer the commit of ", names, "");
}

std::string ReuploadQuestion(const std::vector<std::string>& names)
{
    return NameList(names) + (names.size() == 1 ? " may" : " may each") +
           " already be on the service: the earlier upload was not confirmed. Upload " +
           (names.size() == 1 ? "it" : "them") + " again?";
}

UploadOutcome UploadOutcomeFor(UploadPageKind kind, TransferWindowKind window, int result,
                               const std::string& supportText, bool releaseUnanswered,
                               const std::vector<std::string>& unconfirmedFiles,
                               const std::vector<std::string>& failedFiles)
{
    if (unconfirmedFiles.empty()) return ResultOutcome(kind, window, result, supportText, releaseUnanswered);
    // Counted as failed, so the result is never a full success; should it read
    // as one, the rows are kept all the same.
    const int counted = result >= 0 || result == kUploadAllNoRelease ? int(kUploadSomeFailed) : result;
    UploadOutcome outcome = ResultOutcome(kind, window, counted, supportText, releaseUnanswered);
    outcome.markUnconfirmedRows = true;
    outcome.removeUploadedRows = true;
    outcome.selectFirstRow = true;
    if (counted == kUploadSomeFailed || counted == kUploadSomeFailedRelease || counted == kUploadAllFailedRelease) {
        // Its "attempt to re-upload" is for the files that failed, never for
        // one the service may hold: it names them, and without any it goes.
        // "All of the files" would take in the unconfirmed ones.
        if (counted == kUploadAllFailedRelease)
            outcome.message = ResultOutcome(kind, window, kUploadSomeFailed, supportText, releaseUnanswered).message;
        if (failedFiles.empty())
            outcome.message.clear();
        else
            outcome.message.insert(kSomeFailed.size(), " (" + NameList(failedFiles) + ")");
    }
    const std::string unconfirmed = UnconfirmedFilesText(unconfirmedFiles);
    outcome.message =
        outcome.message.empty() ? unconfirmed + " " + supportText : outcome.message + "\n\n" + unconfirmed;
    return outcome;
}

std::string ListedPathAfterUpload(const std::string& listed, const std::string& reported, std::string& userFile)
{
    std::error_code error;
    if (!reported.empty() && std::filesystem::is_regular_file(reported, error)) {
        if (userFile.empty() && reported != listed) userFile = listed;
        return reported;
    }
    if (!userFile.empty()) return std::exchange(userFile, {});
    return listed;
}

bool FileStaysListed(int fileUploadResult) { return !IsCommittedResult(fileUploadResult); }

namespace {

template <typename Test>
std::vector<int> RowsWhose(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount, Test test)
{
    std::vector<int> rows;
    for (int row = 0; row < rowCount && row < kMaxTransferFiles; ++row)
        if (test(fileResults[row])) rows.push_back(row);
    return rows;
}

}  // namespace

std::vector<int> UploadedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount)
{
    return RowsWhose(fileResults, rowCount, [](int result) { return !FileStaysListed(result); });
}

std::vector<int> UnconfirmedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount)
{
    return RowsWhose(fileResults, rowCount, IsUnconfirmedResult);
}

std::vector<int> FailedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount, int failedResult)
{
    return RowsWhose(fileResults, rowCount, [failedResult](int result) { return result == failedResult; });
}

}  // namespace plenk
