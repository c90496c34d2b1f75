/*
 * Sends releases, asset chunks, commits and log files to the agent service as POST requests. Each
 * operation collects its form fields and log texts and hands them to PostUpload with a callback
 * that judges the unwrapped reply. PostUpload alone deals with failed calls and exceptions, so the
 * callbacks see only replies that arrived. How strict a callback is depends on the operation: some
 * want a success marker, some a name or an id, some merely the absence of an error. Output
 * parameters are written only once the reply is accepted.
 */
#include "core/webservices/WebServicesUpload.h"

#include "core/log/Log.h"
#include "core/webservices/WebServiceFrame.h"

#include <algorithm>
#include <functional>

namespace plenk {
namespace {

#define UL_LOCATION PLENK_LOCATION("WebServicesUpload")

constexpr char kUploadOpenFailure[] = "WebServicesUpload: Failed to initialize for HTTP Communication.";
constexpr char kOpenFailure[] = "WEBSERVICES: Failed to initialize for HTTP Communication.";

// The log texts of one operation. They are plain pointers, so they must point to string literals
// or other text that outlives the call.
struct UploadTexts {
    const char* openFailure;
    const char* requestFailure;
    // Chooses the log level for an exception only, fatal or error; the result is ErrorReply either
    // way.
    bool exceptionIsFatal;
    const char* exceptionText;
    // May be null when the operation's callback writes its own message, as in SaveAssetMetaData;
    // such a callback must not pass it to ErrorReplyLogged.
    const char* errorReply;
};

// Frame of an upload operation: POST, then `onReply` with the reply
// unwrapped from its envelope. 3 when the call fails, 0 after an exception.
// A body that carries a file's bytes is a transfer: no overall deadline.
WebServiceResult PostUpload(const std::string& token, const std::string& operation, const FormFields& fields,
                            const UploadTexts& texts, const std::function<int(const std::string&)>& onReply,
                            bool carriesFile = false)
{
    // The callback runs inside the guard too, so an exception while a reply is being read is
    // logged with exceptionText and gives 0, just like one raised while sending.
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = MakeServiceRequest(token, kAgentServices, operation, UL_LOCATION,
                                                        texts.openFailure, texts.requestFailure);
            request.post = true;
            request.carriesFile = carriesFile;
            // Replaces the whole field set, so fields have to be complete before PostUpload is
            // called; anything put into request.fields earlier would be lost.
            request.fields = fields;
            std::string reply;
            if (CallService(request, reply) != CallOutcome::Replied) return int(Failure);
            // The callbacks search for real tags such as "<MediaID>", which they could not find
            // while the reply's markup is still escaped.
            return onReply(UnwrapReply(reply));
        },
        ErrorReply,
        [&] {
            if (texts.exceptionIsFatal)
                WriteLogFatal(texts.exceptionText, UL_LOCATION);
            else
                WriteLogError(texts.exceptionText, UL_LOCATION);
        }));
}

// Logs the refusal and returns the result in one expression, so callbacks can use it directly in a
// return or a conditional. It carries no error code: an expired token refused this way looks like
// any other refusal.
int ErrorReplyLogged(const char* text)
{
    WriteLogError(text, UL_LOCATION);
    return ErrorReply;
}

// The commits' refusal: the upper-case "ERROR" they have always looked for,
// or an error element in any letter case.
bool IsRefusal(const std::string& reply) { return Contains(reply, "ERROR") || IsErrorReply(reply); }

// A reply that carries the operation's success marker and no error element
// ("<Error>Success was not possible</Error>" is a refusal).
bool IsSuccessReply(const std::string& reply, const char* marker)
{
    return Contains(reply, marker) && !IsErrorReply(reply);
}

// One media id as the release's list takes it: nothing blank, no list
// separator, no white space or control character inside.
bool IsOneMediaId(const std::string& id)
{
    // The unsigned parameter matters: with a signed char, bytes from 0x80 up would be negative and
    // count as control characters. "123" passes, while "12,13", "12 " and an empty id are refused.
    // Digits are not required.
    return !id.empty() && std::none_of(id.begin(), id.end(), [](unsigned char c) {
        return c == ',' || c <= 0x20 || c == 0x7F;
    });
}

// The three fields that CommitUploadNew, AbortUploadNew and the award commits have in common; the
// award commits append referenceID after them.
FormFields CommitFields(const std::string& contactInfoXML, const std::string& uploadToken,
                        const std::string& uploadGuid)
{
    return FormFields()
        .Add("contactInfoXML", contactInfoXML)
        .Add("uploadToken", uploadToken)
        .Add("uploadGuid", uploadGuid);
}

// The Force commits name nothing: any reply that is no refusal commits.
bool ForceCommitted(std::string& fileName)
{
    // Emptied so that a name left from an earlier attempt is not taken for the name of this
    // commit. CommitAward gets here only after ruling out a refusal, so a refused commit leaves
    // the old name in place.
    fileName.clear();
    return true;
}

const UploadTexts kZephTexts{kOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitUploadZeph", true,
                             "WEBSERVICES: Failed to CommitUploadZeph!",
                             "WebServicesUpload: Failed to CommitUploadZeph!"};
// Shares its exception and refusal texts with the plain commit, so in those log lines only the
// request-failure text tells the two apart. The Holven pair follows the same pattern.
const UploadTexts kZephForceTexts{kOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitUploadZephForce", true,
                                  "WEBSERVICES: Failed to CommitUploadZeph!",
                                  "WebServicesUpload: Failed to CommitUploadZeph!"};
const UploadTexts kHolvenTexts{kOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitUploadHolven", true,
                               "WEBSERVICES: Failed to CommitUploadHolven!",
                               "WebServicesUpload: Failed to CommitUploadHolven!"};
const UploadTexts kHolvenForceTexts{kOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitUploadHolvenForce", true,
                                    "WEBSERVICES: Failed to CommitUploadHolven!",
                                    "WebServicesUpload: Failed to CommitUploadHolven!"};

// The award commits: a refusal is an error reply; otherwise `onSuccess`
// reads the reply and says whether it is the operation's success form (it
// writes the outputs only then).
WebServiceResult CommitAward(const std::string& token, const std::string& operation, const UploadTexts& texts,
                             const std::string& contactInfoXML, const std::string& uploadToken,
                             const std::string& uploadGuid, const std::string& referenceID,
                             const std::function<bool(const std::string&)>& onSuccess)
{
    FormFields fields = CommitFields(contactInfoXML, uploadToken, uploadGuid).Add("referenceID", referenceID);
    return PostUpload(token, operation, fields, texts, [&](const std::string& reply) {
        // The order is essential: a refusal stops the test before onSuccess runs, so an error
        // reply that happens to contain a file name cannot change the caller's outputs. When
        // onSuccess says no, the result and the log line are the same as for a refusal.
        if (IsRefusal(reply) || !onSuccess(reply)) return ErrorReplyLogged(texts.errorReply);
        return int(Success);
    });
}

}  // namespace

WebServiceResult SaveReleaseMetaData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                     std::string releaseXml)
{
    FormFields fields;
    fields.Add("contactInfoXML", contactInfoXML).Add("uploadToken", uploadToken).Add("releaseXml", releaseXml);
    // Static, so the lambda below can use it without a capture and the texts are set up once. The
    // operations that follow do the same.
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on SaveReleaseMetaData", true,
                                   "WebServicesUpload: Failed to SaveReleaseMetaData!",
                                   "WebServicesUpload: HTTPGET on SaveReleaseMetaData returned an Error!"};
    return PostUpload(agentToken, "SaveReleaseMetaData", fields, texts, [](const std::string& reply) {
        // Looks for the whole tag, not just the word as UploadAssetData and AbortUploadNew do, so
        // "Success" in running text is not enough here.
        return IsSuccessReply(reply, "<Success>") ? int(Success) : ErrorReplyLogged(texts.errorReply);
    });
}

WebServiceResult SaveAssetMetaData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                   std::string assetToken, std::string assetMetadataXml, std::string assetHash,
                                   int assetTotalChunks)
{
    FormFields fields;
    fields.Add("contactInfoXML", contactInfoXML)
        .Add("uploadToken", uploadToken)
        .Add("assetToken", assetToken)
        .Add("assetMetadataXml", assetMetadataXml)
        .Add("assetHash", assetHash)
        .Add("assetTotalChunks", assetTotalChunks);
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on SaveAssetMetaData", true,
                                   "WebServicesUpload: Failed to SaveAssetMetaData!", nullptr};
    return PostUpload(agentToken, "SaveAssetMetaData", fields, texts, [](const std::string& reply) {
        // No success marker is asked for: a reply without an error, even an empty one, counts as
        // accepted.
        if (!IsErrorReply(reply)) return int(Success);
        WriteLogError("WEBSERVICES: HTTPGET on UploadFileMetaData returned an Error Code - " + ErrorCodeOf(reply),
                      UL_LOCATION);
        // The one upload operation that passes on the meaning of the error code, so a caller can
        // see an expired token (4) here. The others answer each refusal with 0.
        return int(ErrorCodeResult(reply));
    });
}

// Sends one chunk with its own hash and index; the caller loops over the chunks and has to check
// every result, since nothing is repeated here.
WebServiceResult UploadAssetData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                 std::string assetToken, std::string chunkRawData, std::string assetChunkHash,
                                 int assetChunkIndex)
{
    FormFields fields;
    fields.Add("contactInfoXML", contactInfoXML)
        .Add("uploadToken", uploadToken)
        .Add("assetToken", assetToken)
        .Add("chunkRawData", chunkRawData)
        .Add("assetChunkHash", assetChunkHash)
        .Add("assetChunkIndex", assetChunkIndex);
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on UploadAssetData", true,
                                   "WebServicesUpload: Failed to UploadAssetData!",
                                   "WebServicesUpload: HTTPGET on UploadAssetData returned an Error!"};
    return PostUpload(
        agentToken, "UploadAssetData", fields, texts,
        [](const std::string& reply) {
            // Accepts the bare word "Success", but only without an error element beside it, and a
            // reply with neither is treated as a refusal.
            return IsSuccessReply(reply, "Success") ? int(Success) : ErrorReplyLogged(texts.errorReply);
        },
        true);
}

WebServiceResult CommitUploadNew(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                 std::string uploadGuid, std::string& mediaId)
{
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitUploadNew", false,
                                   "WebServicesUpload: Failed to CommitUploadNew!",
                                   "WebServicesUpload: Failed to CommitUploadNew!"};
    return PostUpload(agentToken, "CommitUploadNew", CommitFields(contactInfoXML, uploadToken, uploadGuid), texts,
                      [&](const std::string& reply) {
                          // Stored only when the service names the one media id it gave the file.
                          std::string id = ReplyValue(reply, "<MediaID>", "</MediaID>");
                          // All conditions are checked before the output is written. A reply
                          // without an error but with no id, or with a list such as "12,13", is
                          // refused, because the id may later be joined into CommitRelease's
                          // comma-separated list.
                          if (IsRefusal(reply) || !IsOneMediaId(id)) return ErrorReplyLogged(texts.errorReply);
                          mediaId = id;
                          return int(Success);
                      });
}

WebServiceResult CommitRelease(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                               std::string mediaIDs, int& releaseId)
{
    // The list is built with a comma after every id: drop the last one.
    auto lastComma = mediaIDs.rfind(',');
    // The trailing comma is a precondition: "12,13," becomes "12,13", but "12,13" would lose its
    // last id and become "12". A list without any comma is sent as an empty one.
    std::string ids = lastComma == std::string::npos ? std::string() : mediaIDs.substr(0, lastComma);
    FormFields fields;
    fields.Add("contactInfoXML", contactInfoXML).Add("uploadToken", uploadToken).Add("mediaIDs", ids);
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on CommitRelease", false,
                                   "WebServicesUpload: Failed to CommitRelease!",
                                   "WebServicesUpload: Failed to CommitRelease!"};
    return PostUpload(agentToken, "CommitRelease", fields, texts, [&](const std::string& reply) {
        // Made only when the service names the release by its number.
        std::string id = TextBetween(reply, "<ReleaseID>", "</ReleaseID>");
        // HasDecimalValue is asked first, so DecimalValue runs only on text that has passed it,
        // and releaseId is left alone when the number is missing or malformed.
        if (IsRefusal(reply) || !HasDecimalValue(id)) return ErrorReplyLogged(texts.errorReply);
        releaseId = DecimalValue(id);
        return int(Success);
    });
}

WebServiceResult AbortUploadNew(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                std::string uploadGuid)
{
    static const UploadTexts texts{kUploadOpenFailure, "WebServicesUpload: HTTPGET Failed on AbortUploadNew", true,
                                   "WebServicesUpload: Failed to AbortUploadNew!",
                                   "WebServicesUpload: HTTPGET on AbortUpload returned an Error!"};
    // Uses the same upload token and GUID fields as the commit, so the caller must keep both until
    // the upload is either committed or aborted.
    return PostUpload(agentToken, "AbortUploadNew", CommitFields(contactInfoXML, uploadToken, uploadGuid), texts,
                      [](const std::string& reply) {
                          return IsSuccessReply(reply, "Success") ? int(Success)
                                                                  : ErrorReplyLogged(texts.errorReply);
                      });
}

WebServiceResult UploadLogFile(std::string agentToken, std::string contactInfoXML, std::string logFileName,
                               std::string logData)
{
    FormFields fields;
    fields.Add("contactInfoXML", contactInfoXML).Add("logFileName", logFileName).Add("logData", logData);
    static const UploadTexts texts{kOpenFailure, "WEBSERVICES: HTTPGET Failed on UploadLogFile", true,
                                   "WEBSERVICES: Failed to UploadLogFile!",
                                   "WEBSERVICES: HTTPGET on UploadLogFile returned an Error!"};
    return PostUpload(
        agentToken, "UploadLogFile", fields, texts,
        [](const std::string& reply) {
            // Judged the other way round from most uploads: the word "false" anywhere in the
            // reply, or an error element, means refusal, and anything else counts as taken. The ||
            // binds tighter than the ?:, so both tests belong to the condition.
            return Contains(reply, "false") || IsErrorReply(reply) ? ErrorReplyLogged(texts.errorReply)
                                                                   : int(Success);
        },
        true);
}

WebServiceResult CommitUploadZeph(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                  std::string uploadGuid, std::string referenceID, std::string& fileName)
{
    return CommitAward(agentToken, "CommitUploadZeph", kZephTexts, contactInfoXML, uploadToken, uploadGuid, referenceID,
                       [&](const std::string& reply) {
                           // Committed only under the name the service gives the file.
                           std::string name = ReplyValue(reply, "<Filename>", "</Filename>");
                           // Returning false makes CommitAward log the refusal and answer 0, so a
                           // reply without a file name is not counted as committed even though it
                           // carries no error.
                           if (name.empty()) return false;
                           fileName = name;
                           return true;
                       });
}

// The caller gets an emptied fileName on Success, so it must not rely on the service's name after
// a forced commit.
WebServiceResult CommitUploadZephForce(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                       std::string uploadGuid, std::string referenceID, std::string& fileName)
{
    return CommitAward(agentToken, "CommitUploadZephForce", kZephForceTexts, contactInfoXML, uploadToken, uploadGuid,
                       referenceID, [&](const std::string&) { return ForceCommitted(fileName); });
}

WebServiceResult CommitUploadHolven(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                    std::string uploadGuid, std::string referenceID, std::string& fileName,
                                    std::string& mediaId)
{
    return CommitAward(agentToken, "CommitUploadHolven", kHolvenTexts, contactInfoXML, uploadToken, uploadGuid,
                       referenceID, [&](const std::string& reply) {
                           // Committed only with the file's name and the one media id the release will list.
                           std::string name = ReplyValue(reply, "<Filename>", "</Filename>");
                           std::string id = ReplyValue(reply, "<MediaID>", "</MediaID>");
                           // Both values are checked before either is assigned, so the caller
                           // never receives a new name together with an old media id, or the
                           // reverse.
                           if (name.empty() || !IsOneMediaId(id)) return false;
                           fileName = name;
                           mediaId = id;
                           return true;
                       });
}

// Has no mediaId output, unlike CommitUploadHolven: a caller that needs the id for a release does
// not get it from the forced commit.
WebServiceResult CommitUploadHolvenForce(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                         std::string uploadGuid, std::string referenceID, std::string& fileName)
{
    return CommitAward(agentToken, "CommitUploadHolvenForce", kHolvenForceTexts, contactInfoXML, uploadToken,
                       uploadGuid, referenceID,
                       [&](const std::string&) { return ForceCommitted(fileName); });
}

}  // namespace plenk
