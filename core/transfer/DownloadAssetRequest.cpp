/*
 * Builds the text of a download request: the XML document that names the asset and the offset, and
 * the raw HTTP/1.0 GET that carries a document through a socket, directly or by a proxy. Two
 * helpers work on finished text, one testing it for control characters, the other masking the
 * agent token.
 */
#include "core/transfer/DownloadAssetRequest.h"

#include "core/http/UrlText.h"
#include "core/util/Utility.h"
#include "platform/crypto/Base64.h"

#include <algorithm>
#include <cstdio>

namespace plenk {

bool IsRequestLineSafe(const std::string& text)
{
    // A CR or LF would end the request line early. The cast keeps UTF-8 bytes acceptable: as
    // signed char they are negative and would count as below 0x20.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string BuildDownloadAssetRequest(const std::string& agentToken, int metaTypeId, const std::string& fileName,
                                      const std::string& fileLocation, const std::string& product,
                                      const std::string& environment, double offset)
{
    char offsetText[64];
    // Written with six decimals: 1048576 becomes "1048576.000000".
    std::snprintf(offsetText, sizeof offsetText, "%f", offset);
    return "<downloadAsset><agentToken>" + EscapeXmlText(agentToken) + "</agentToken><metaTypeID>" +
           std::to_string(metaTypeId) + "</metaTypeID><filename>" + EscapeXmlText(fileName) +
           "</filename><fileOffset>" + offsetText + "</fileOffset><fileLocationID>" + EscapeXmlText(fileLocation) +
           "</fileLocationID><product>" + EscapeXmlText(product) + "</product><environment>" +
           EscapeXmlText(environment) + "</environment></downloadAsset>";
}

std::string BuildSocketRequestLine(const ConnectionSettings& connection, const std::string& downloadHost,
                                   const std::string& downloadPort, const std::string& document)
{
    std::string line =
        "GET " + connection.protocol + "://" + downloadHost + ":" + downloadPort + "/" + document + " HTTP/1.0\r\n";
    // Either proxy field empty means no proxy; the line is then followed directly by the blank
    // line that ends the request.
    if (connection.proxy_host.empty() || connection.proxy_port.empty()) return line + "\r\n";
    std::string headers;
    if (!connection.proxy_user.empty())
        // Standard padded Base64: proxies refuse the form without its "=".
        headers = "Proxy-Authorization: Basic " +
                  platform::Base64Encode(connection.proxy_user + ":" + connection.proxy_pwd) + "\r\n";
    headers += "Host: " + connection.host;
    return line + headers + "\r\n\r\n";
}

std::string MaskAgentToken(const std::string& text, const std::string& agentToken)
{
    // An empty string is found at every position, so there would be nothing sensible to replace.
    if (agentToken.empty()) return text;
    std::string masked = MaskToken(agentToken);
    std::string out = text;
    // The search resumes behind the inserted mask, so the mask itself is never searched and the
    // loop ends.
    for (size_t at = 0; (at = out.find(agentToken, at)) != std::string::npos; at += masked.size())
        out.replace(at, agentToken.size(), masked);
    return out;
}

}  // namespace plenk
