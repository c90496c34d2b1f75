#pragma once
#include "core/webservices/WebServiceResult.h"

#include <string>

namespace plenk {

struct AgentSettings;

// Agent-level operations of AgentServices.asmx. The first argument is the
// agent token, which is also the user-agent text of the call. Outputs are
// assigned only on success.

// The configuration reply, unwrapped ("&lt;"/"&gt;" turned back), envelope
// included. An error reply is not handed over as a configuration: 4 when its
// code is TOKEN_EXPIRED, else 0.
WebServiceResult GetAgentConfiguration(std::string agentToken, std::string& reply);

// Log-in of a service manager; the reply is handed over as received.
WebServiceResult AuthenticateServiceManager(std::string managerToken, std::string managerVersion,
                                            std::string managerType, std::string userName, std::string password,
                                            std::string& reply);

// 2 when an update must be installed, 1 when one is offered, 0 none or an
// error reply, 3 when the service cannot be reached.
int AgentUpdateAvailable(std::string agentToken, std::string contactInfoXml, std::string agentVersion);

// 2 when an update exists, 0 none or an error, 3 when the service cannot be reached.
int CheckForUpdates(std::string agentToken, std::string managerVersion);

// Address of one page of the service's web application (page numbers 0 to
// 4; any other opens the bare service address).
std::string PlenkWebPageAddress(int page, const AgentSettings& settings, int mediaId, const std::string& helpPath,
                                int contactListId);

// Opens that page in the user's browser: 1, or 0 when the browser cannot be started.
int OpenPlenkWebBrowser(int page, const AgentSettings& settings, int mediaId, const std::string& helpPath,
                        int contactListId);

}  // namespace plenk
