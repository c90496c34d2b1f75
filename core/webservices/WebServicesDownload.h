#pragma once
#include "core/webservices/WebServiceResult.h"

#include <string>

// Download operations of AgentDownloadServices.asmx (GetWatermarkMetadata:
// AgentServices.asmx). Every one is a GET whose first query value is the
// contact-information XML; the agent token is only the user-agent text.
namespace plenk {

// Auto-download reply: 1 "AutoDownloadAvailable", 0 "AutoDownloadNoRelease",
// 4/3 an error reply (IsErrorReply) by its code, else 0. First match wins.
WebServiceResult CheckAutoDownloadReply(const std::string& reply);

// Delivery reply: 1 "<Download>", 4/3 an error reply by its code, else 0.
WebServiceResult CheckDownloadAssetReply(const std::string& reply);

WebServiceResult AutoDownload(std::string agentToken, std::string contactInfoXml);
WebServiceResult AutoDownloadQAPass(std::string agentToken, std::string contactInfoXml);
WebServiceResult AutoDownloadHouseID(std::string agentToken, std::string contactInfoXml);

// The reply is handed over whatever it classifies as, once the GET succeeded.
WebServiceResult DownloadAsset(std::string agentToken, std::string contactInfoXml, std::string& reply);

// Reports of a transfer's end: 1 when the service took the report, 0 when it
// answered with its error reply (logged with the reply's message) or the call
// threw, 4 when it refused the token as expired, 3 without an answer. Only 1
// means the service heard of the outcome (ReportTaken); a negative release id
// is sent as -1.
[[nodiscard]] WebServiceResult DownloadAsset_Completed(std::string agentToken, std::string contactInfoXml, int mediaID,
                                                       int mediaValueID, int releaseID);
[[nodiscard]] WebServiceResult DownloadAsset_Cancelled(std::string agentToken, std::string contactInfoXml,
                                                       int mediaValueID, int releaseID);
[[nodiscard]] WebServiceResult DownloadAsset_Failed(std::string agentToken, std::string contactInfoXml,
                                                    int mediaValueID, int releaseID);

// The delivery's 32-character watermark text. 0 on an error reply and on a
// reply without a watermark of 32 characters (output then unchanged); 4
// when the error is TOKEN_EXPIRED.
WebServiceResult CreateMediaValueWatermark(std::string agentToken, std::string& watermark, int mediaValueID,
                                           std::string contactInfoXml);

// What a scanned watermark stands for: the unwrapped reply, envelope included.
WebServiceResult GetWatermarkMetadata(std::string agentToken, std::string contactInfoXml, std::string watermark,
                                      std::string& reply);

}  // namespace plenk
