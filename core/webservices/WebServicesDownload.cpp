/*
 * Asks the service for deliveries, reports how their transfers ended, and fetches or looks up
 * watermarks. Operations build their request with DownloadGet, add their own fields, and run
 * CallService inside RunGuarded, which supplies a result when something throws. The reply is then
 * classified by the texts it contains, not by parsing it as XML. What an exception yields differs:
 * Failure for the auto-download checks and DownloadAsset, ErrorReply for the transfer reports and
 * the watermark operations.
 */
#include "core/webservices/WebServicesDownload.h"

#include "core/log/Log.h"
#include "core/webservices/WebServiceFrame.h"

#include <initializer_list>
#include <utility>

namespace plenk {
namespace {

#define DL_LOCATION PLENK_LOCATION("WebServicesDownload")

constexpr char kOpenFailure[] = "WEBSERVICES: Failed to initialize for HTTP Communication.";
constexpr size_t kWatermarkLength = 32;

// Adds the contact information before returning, so it stays the first field and callers append
// theirs behind it. The service is a parameter because GetWatermarkMetadata goes to a different
// one from the rest.
ServiceRequest DownloadGet(const std::string& token, const char* service, const std::string& operation,
                           const std::string& contactInfoXml, const std::string& requestFailure)
{
    ServiceRequest request = MakeServiceRequest(token, service, operation, DL_LOCATION, kOpenFailure, requestFailure);
    request.fields.Add("contactInfoXML", contactInfoXml);
    return request;
}

// Common body of the three auto-download checks, which differ only in the operation name. The
// reply goes to CheckAutoDownloadReply as received, and only the classification leaves this
// function, so a caller learns whether a delivery waits but not which one.
WebServiceResult AutoDownloadCheck(const std::string& token, const std::string& contactInfoXml,
                                   const std::string& operation)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = DownloadGet(token, kAgentDownloadServices, operation, contactInfoXml,
                                                 "WEBSERVICES: HTTPGET Failed on DownloadAsset");
            std::string reply;
            if (CallService(request, reply) != CallOutcome::Replied) return int(Failure);
            return int(CheckAutoDownloadReply(reply));
        },
        Failure, [] { WriteLogFatal("WEBSERVICES: Failed to Get Media Files Available For Download!", DL_LOCATION); }));
}

// Completed, cancelled and failed differ in their name, their ids and their
// texts. A report the service answers with its error reply is not taken,
// whatever else the reply holds: the service heard of no outcome and offers
// the delivery again, so the report has to go out again. An expired token
// is told apart: the report can then be made again after a log-in.
WebServiceResult ReportTransferEnd(const std::string& token, const std::string& contactInfoXml,
                                   const std::string& operation, std::initializer_list<std::pair<const char*, int>> ids,
                                   const char* exceptionText)
{
    // Failure is returned only when CallService brings no reply; an exception gives ErrorReply,
    // the same result as a refusal by the service. In both cases the report does not count as
    // taken.
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = DownloadGet(token, kAgentDownloadServices, operation, contactInfoXml,
                                                 "WEBSERVICES: HTTPGET Failed on " + operation);
            // The ids are sent in the order the caller lists them. The list is only a view of the
            // caller's temporary array, so it must not be kept beyond this call.
            for (const auto& [key, value] : ids) request.fields.Add(key, value);
            std::string reply;
            if (CallService(request, reply) != CallOutcome::Replied) return int(Failure);
            const std::string unwrapped = UnwrapReply(reply);
            if (!IsErrorReply(unwrapped)) return int(Success);
            // Checked before the error is logged, so an expired token leaves no error line here.
            // Other error codes all end as ErrorReply below, even where ErrorCodeResult would give
            // Failure.
            if (ErrorCodeResult(unwrapped) == TokenExpired) return int(TokenExpired);
            WriteLogError("WEBSERVICES: HTTPGET on " + operation + " returned an Error - " + ErrorMessageOf(unwrapped),
                          DL_LOCATION);
            return int(ErrorReply);
        },
        ErrorReply, [&] { WriteLogError(exceptionText, DL_LOCATION); }));
}

// Folds all negative ids into one value: -7 is sent as -1, while 0 and 12 go out unchanged.
int ReleaseIdToSend(int releaseID) { return releaseID < 0 ? -1 : releaseID; }

}  // namespace

WebServiceResult CheckAutoDownloadReply(const std::string& reply)
{
    // The markers are tested before the error check, so a reply holding "AutoDownloadAvailable"
    // counts as Success even if it also carries an error element. Neither marker contains the
    // other, so one cannot be mistaken for the other.
    if (Contains(reply, "AutoDownloadAvailable")) return Success;
    if (Contains(reply, "AutoDownloadNoRelease")) return ErrorReply;
    // ErrorCodeResult separates an expired token (4) from other codes (3). A reply with neither a
    // marker nor an error falls through to 0, the same answer as "no release".
    if (IsErrorReply(reply)) return ErrorCodeResult(reply);
    return ErrorReply;
}

WebServiceResult CheckDownloadAssetReply(const std::string& reply)
{
    // The opening tag alone decides, ahead of any error element. The content of the delivery is
    // not checked here, so Success does not promise that the reply is complete or well formed.
    if (Contains(reply, "<Download>")) return Success;
    if (IsErrorReply(reply)) return ErrorCodeResult(reply);
    return ErrorReply;
}

// This check and the two after it pass on only their operation name; a change to how replies are
// judged belongs in CheckAutoDownloadReply and reaches all three.
WebServiceResult AutoDownload(std::string agentToken, std::string contactInfoXml)
{
    return AutoDownloadCheck(agentToken, contactInfoXml, "AutoDownload");
}

WebServiceResult AutoDownloadQAPass(std::string agentToken, std::string contactInfoXml)
{
    return AutoDownloadCheck(agentToken, contactInfoXml, "AutoDownloadQAPass");
}

WebServiceResult AutoDownloadHouseID(std::string agentToken, std::string contactInfoXml)
{
    return AutoDownloadCheck(agentToken, contactInfoXml, "AutoDownloadHouseID");
}

WebServiceResult DownloadAsset(std::string agentToken, std::string contactInfoXml, std::string& reply)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = DownloadGet(agentToken, kAgentDownloadServices, "DownloadAsset", contactInfoXml,
                                                 "WEBSERVICES: HTTPGET Failed on DownloadAsset");
            std::string received;
            if (CallService(request, received) != CallOutcome::Replied) return int(Failure);
            // Assigned before the reply is classified, so the caller also receives the text of an
            // error reply. A result of 3 is therefore ambiguous: after a failed call the output is
            // unchanged, after an error code other than TOKEN_EXPIRED it holds the new reply.
            reply = received;
            return int(CheckDownloadAssetReply(received));
        },
        Failure, [] { WriteLogFatal("WEBSERVICES: Failed to Get Media Files Available For Download!", DL_LOCATION); }));
}

// The only one of the three reports that sends the mediaID; cancelled and failed transfers are
// identified by mediaValueID and releaseID alone.
WebServiceResult DownloadAsset_Completed(std::string agentToken, std::string contactInfoXml, int mediaID,
                                         int mediaValueID, int releaseID)
{
    return ReportTransferEnd(
        agentToken, contactInfoXml, "DownloadAsset_Completed",
        {{"mediaID", mediaID}, {"mediaValueID", mediaValueID}, {"releaseID", ReleaseIdToSend(releaseID)}},
        "WEBSERVICES: Failed to Mark File Download as complete!");
}

// A result other than Success means the cancellation was not recorded as taken, so the caller
// should keep it for another attempt.
WebServiceResult DownloadAsset_Cancelled(std::string agentToken, std::string contactInfoXml, int mediaValueID,
                                         int releaseID)
{
    return ReportTransferEnd(agentToken, contactInfoXml, "DownloadAsset_Cancelled",
                             {{"mediaValueID", mediaValueID}, {"releaseID", ReleaseIdToSend(releaseID)}},
                             "WEBSERVICES: Failed to Mark File Download as cancelled!");
}

WebServiceResult DownloadAsset_Failed(std::string agentToken, std::string contactInfoXml, int mediaValueID,
                                      int releaseID)
{
    return ReportTransferEnd(agentToken, contactInfoXml, "DownloadAsset_Failed",
                             {{"mediaValueID", mediaValueID}, {"releaseID", ReleaseIdToSend(releaseID)}},
                             "WEBSERVICES: Failed to Mark File Download as failed!");
}

// The output is written only after the reply has passed the error check and the length check, so
// on any other result the caller still holds the value it passed in.
WebServiceResult CreateMediaValueWatermark(std::string agentToken, std::string& watermark, int mediaValueID,
                                           std::string contactInfoXml)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request =
                DownloadGet(agentToken, kAgentDownloadServices, "CreateMediaValueWatermark", contactInfoXml,
                            "WEBSERVICES: HTTPGET Failed on CreateMediaValueWatermark");
            request.fields.Add("mediaValueID", mediaValueID);
            std::string reply;
            if (CallService(request, reply) != CallOutcome::Replied) return int(Failure);
            std::string unwrapped = UnwrapReply(reply);
            if (IsErrorReply(unwrapped)) {
                WriteLogError("WEBSERVICES: HTTPGET on CreateMediaValueWatermark returned an Error!", DL_LOCATION);
                // An expired session is no refusal of the mark: the caller asks again after the next log-in.
                return int(ErrorCodeResult(unwrapped) == TokenExpired ? TokenExpired : ErrorReply);
            }
            // The engine embeds exactly 32 characters: anything else would
            // mark the file with a payload nobody can trace back.
            std::string text = TextBetween(unwrapped, "<Watermark>", "</Watermark>");
            // The tag is tested as well as the length, so that text cut from a reply without the
            // opening tag is not accepted. The size counts bytes, and blanks count too: 31
            // characters, or 32 plus a trailing space, are refused.
            if (!Contains(unwrapped, "<Watermark>") || text.size() != kWatermarkLength) {
                WriteLogError(
                    "WEBSERVICES: HTTPGET on CreateMediaValueWatermark returned no watermark of 32 "
                    "characters!",
                    DL_LOCATION);
                return int(ErrorReply);
            }
            watermark = text;
            WriteLogDebug("WEBSERVICES: HTTPGET on CreateMediaValueWatermark returned watermark - Success",
                          DL_LOCATION);
            return int(Success);
        },
        ErrorReply, [] { WriteLogFatal("WEBSERVICES: Failed to Generate a watermark!", DL_LOCATION); }));
}

// Goes to the agent service, not the download service used by the other operations here. An
// exception gives ErrorReply, so 3 means that no reply came or that the error had another code.
WebServiceResult GetWatermarkMetadata(std::string agentToken, std::string contactInfoXml, std::string watermark,
                                      std::string& reply)
{
    return static_cast<WebServiceResult>(RunGuarded(
        [&] {
            ServiceRequest request = DownloadGet(agentToken, kAgentServices, "GetWatermarkMetadata", contactInfoXml,
                                                 "WEBSERVICES: HTTPGET Failed on GetWatermarkMetadata");
            request.fields.Add("watermark", watermark);
            std::string received;
            if (CallService(request, received) != CallOutcome::Replied) return int(Failure);
            std::string unwrapped = UnwrapReply(received);
            if (IsErrorReply(unwrapped)) {
                WriteLogError(
                    "WEBSERVICES: HTTPGET on GetWatermarkMetadata returned an Error Code - " + ErrorCodeOf(unwrapped),
                    DL_LOCATION);
                // The code's result is passed on unchanged, so a refusal gives 4 or 3 here,
                // whereas CreateMediaValueWatermark turns the codes other than TOKEN_EXPIRED into
                // 0.
                return int(ErrorCodeResult(unwrapped));
            }
            reply = unwrapped;
            return int(Success);
        },
        ErrorReply, [] { WriteLogFatal("WEBSERVICES: Failed to Download File XML!", DL_LOCATION); }));
}

}  // namespace plenk
