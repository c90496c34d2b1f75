#pragma once
#include "core/webservices/WebServiceResult.h"

#include <string>

// Upload operations of AgentServices.asmx: one form POST each, whose first
// body value is the contact-information XML; the agent token is only the
// user-agent text. Outputs are written only on success.
namespace plenk {

WebServiceResult SaveReleaseMetaData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                     std::string releaseXml);
WebServiceResult SaveAssetMetaData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                   std::string assetToken, std::string assetMetadataXml, std::string assetHash,
                                   int assetTotalChunks);
WebServiceResult UploadAssetData(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                 std::string assetToken, std::string chunkRawData, std::string assetChunkHash,
                                 int assetChunkIndex);
WebServiceResult CommitUploadNew(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                 std::string uploadGuid, std::string& mediaId);
// `mediaIDs` is the list of media ids, each followed by a comma; the part
// before its last comma is sent.
WebServiceResult CommitRelease(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                               std::string mediaIDs, int& releaseId);
WebServiceResult AbortUploadNew(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                std::string uploadGuid);
WebServiceResult UploadLogFile(std::string agentToken, std::string contactInfoXML, std::string logFileName,
                               std::string logData);
// The award commits: the plain ones succeed only on a reply that names the
// file's new name (HOLVEN also its media id), the Force ones on any reply
// that is no refusal.
WebServiceResult CommitUploadZeph(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                  std::string uploadGuid, std::string referenceID, std::string& fileName);
WebServiceResult CommitUploadZephForce(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                       std::string uploadGuid, std::string referenceID, std::string& fileName);
WebServiceResult CommitUploadHolven(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                    std::string uploadGuid, std::string referenceID, std::string& fileName,
                                    std::string& mediaId);
WebServiceResult CommitUploadHolvenForce(std::string agentToken, std::string contactInfoXML, std::string uploadToken,
                                         std::string uploadGuid, std::string referenceID, std::string& fileName);

}  // namespace plenk
