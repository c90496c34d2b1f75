/*
 * Turns upload requests into text and picks the results out of the replies by searching for fixed
 * markers. An XML fragment is wrapped by BuildUploadRequestLine for the wire, ReceiveUploadReply
 * collects the answer, and ReadUploadReply or ReadVerificationDigest interprets it. Nothing is
 * kept between calls, so the caller has to pass the request kind along with the reply it belongs
 * to.
 */
#include "core/transfer/UploadSocketProtocol.h"

#include "core/http/UrlText.h"
#include "core/transfer/SocketReplyReader.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cstdlib>

namespace plenk {
namespace {

using platform::Lower;

// A marker counts only after the start of the reply.
bool FoundAfterStart(const std::string& text, const char* marker)
{
    const auto at = text.find(marker);
    return at != std::string::npos && at > 0;
}

// The text between `start` and the next `end` after it; empty when either is missing.
std::string Between(const std::string& text, const std::string& start, const std::string& end)
{
    const auto from = text.find(start);
    if (from == std::string::npos) return {};
    const auto begin = from + start.size();
    // The search begins behind the start marker, so an end marker standing earlier in the text is
    // ignored. From "fileoffset - 65536, dynamicport - 5001endmsg" the markers "fileoffset - " and
    // ", dynamicport" cut out "65536".
    const auto to = text.find(end, begin);
    return to == std::string::npos ? std::string() : text.substr(begin, to - begin);
}

// As atoi reads a number, in 64 bits.
std::int64_t LeadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string Element(const char* name, const std::string& value)
{
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

// A message-connection reply ends at its NUL or once it holds "endmsg" in
// any case. A NUL left behind by the reply before (read whole at its
// "endmsg") is no part of this one.
bool MessageReplyWhole(std::string& reply)
{
    // For an empty or all-NUL buffer the find gives npos, which min turns into the size, so the
    // whole buffer is erased instead of counting as a finished empty reply.
    reply.erase(0, std::min(reply.find_first_not_of('\0'), reply.size()));
    const auto nul = reply.find('\0');
    if (nul != std::string::npos) {
        reply.resize(nul);
        return true;
    }
    // The search covers all the text joined so far, so an "endmsg" split over two receives is
    // still found. The marker stays in the reply because the readers use it as an end marker.
    return Lower(reply).find("endmsg") != std::string::npos;
}

constexpr ReplyFraming kMessageReply{kUploadReplyPieceBytes, kSocketReplyCapBytes, false, MessageReplyWhole};

}  // namespace

std::string BuildUploadRequestLine(const std::string& protocol, const std::string& host, const std::string& port,
                                   const std::string& fragment)
{
    std::string line = "POST " + protocol + "://" + host + ":" + port + "/" + fragment + " HTTP/1.0 ENDMSG";
    // The NUL is added as a character because appending a literal stops at its first NUL and would
    // drop it.
    line.push_back('\0');
    return line;
}

std::string BuildUploadAssetXml(const std::string& agentToken, const std::string& uploadGuid,
                                const std::string& assetGuid, std::int64_t fileOffset, const std::string& extension,
                                std::int64_t fileSize, std::int64_t dataSize)
{
    return "<uploadAsset>" + Element("agentToken", agentToken) + Element("uploadGUID", uploadGuid) +
           Element("assetGUID", assetGuid) + Element("fileOffset", std::to_string(fileOffset)) +
           Element("extension", extension) + Element("fileSize", std::to_string(fileSize)) +
           Element("dataSize", std::to_string(dataSize)) + "</uploadAsset>";
}

std::string BuildFileVerificationXml(const std::string& agentToken, const std::string& uploadGuid,
                                     const std::string& assetGuid, const std::string& extension)
{
    return "<fileVerification>" + Element("agentToken", agentToken) + Element("uploadGUID", uploadGuid) +
           Element("assetGUID", assetGuid) + Element("extension", extension) + "</fileVerification>";
}

std::string BuildCancelXml(const std::string& agentToken, const std::string& uploadGuid, const std::string& assetGuid,
                           const std::string& extension)
{
    return Element("agentToken", agentToken) + Element("uploadGUID", uploadGuid) + Element("assetGUID", assetGuid) +
           Element("extension", extension);
}

std::string UploadExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    return Lower(dot == std::string::npos ? path : path.substr(dot));
}

UploadReply ReadUploadReply(int kind, const std::string& reply)
{
    // The markers below are all lower case because they are compared with this lowered copy. A
    // reply without "200 ok" after its first character keeps the default outcome, Incorrect.
    const std::string text = Lower(reply);
    UploadReply read;
    if (!FoundAfterStart(text, "200 ok")) return read;
    if (FoundAfterStart(text, "ack: error")) {
        read.outcome = UploadReply::Refused;
        // "ack: error, code - 12endmsg" gives 12. When the code or "endmsg" is missing the number
        // is 0, so the outcome and not the code tells whether the server refused.
        read.errorCode = static_cast<int>(LeadingNumber(Between(text, "ack: error, code - ", "endmsg")));
        return read;
    }
    // This runs for every kind that gets here. Without ", dynamicport" behind the number the
    // offset reads as 0.
    if (text.find("fileoffset") != std::string::npos)
        read.fileOffset = LeadingNumber(Between(text, "fileoffset - ", ", dynamicport"));
    bool accepted = false;
    switch (kind) {
        case kRequestInitial:
            // An initial reply has no success word to look for: "200 ok" without an error
            // acknowledgement is enough. A missing port reads as 0 and the outcome is still
            // Accepted, so the caller has to check the port before connecting.
            read.dynamicPort = static_cast<long>(LeadingNumber(Between(text, "dynamicport - ", "endmsg")));
            accepted = true;
            break;
        case kRequestCommit:
            // "success" counts only between the acknowledgement marker and "endmsg"; a reply cut
            // off before "endmsg" is therefore Refused.
            accepted = Between(text, "commit-ack: ", "endmsg").find("success") != std::string::npos;
            break;
        case kRequestCancel:
            accepted = Between(text, "cancelupload-ack: ", "endmsg").find("success") != std::string::npos;
            break;
        // Other kinds, kRequestVerification among them, end as Refused here; a verification reply
        // is read by ReadVerificationDigest instead.
        default:
            break;
    }
    read.outcome = accepted ? UploadReply::Accepted : UploadReply::Refused;
    return read;
}

std::string ReadVerificationDigest(const std::string& reply)
{
    // Unlike ReadUploadReply, this searches the reply as received, so the case of the markers
    // matters.
    if (!FoundAfterStart(reply, "FILECOMPLETE-ACK: Success")) return {};
    const auto at = reply.find(", MD5 - ");
    if (at == std::string::npos) return {};
    // 8 is the length of ", MD5 - " and has to change together with that marker.
    const auto begin = at + 8;
    const auto end = reply.find("ENDMSG", begin);
    // Without "ENDMSG" the rest of the reply is taken. Text beyond 32 characters is cut off below,
    // while a shorter piece gives an empty result.
    std::string digest = reply.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (digest.size() < 32) return {};
    return digest.substr(0, 32);
}

bool DigestsMatch(const std::string& serverDigest, const std::string& localDigest)
{
    // The length check keeps the empty result of a failed ReadVerificationDigest from matching an
    // empty local digest.
    return serverDigest.size() == 32 && Lower(serverDigest) == Lower(localDigest);
}

std::string MaskedRequestText(const std::string& text, const std::string& agentToken)
{
    // An empty token would be found at every position, so the text is returned as it is.
    if (agentToken.empty()) return text;
    std::string masked = text;
    const std::string shown = MaskToken(agentToken);
    // The search goes on behind the inserted mask; starting again inside it could find the token
    // in its own mask and never end.
    for (auto at = masked.find(agentToken); at != std::string::npos; at = masked.find(agentToken, at + shown.size()))
        masked.replace(at, agentToken.size(), shown);
    return masked;
}

ReplyReceipt ReceiveUploadReply(int sock, std::chrono::milliseconds timeout, std::string& reply,
                                const std::function<bool()>& stop)
{
    return ReadSocketReply(sock, kMessageReply, timeout, reply, stop);
}

}  // namespace plenk
