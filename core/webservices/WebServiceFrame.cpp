#include "core/webservices/WebServiceFrame.h"

#include "core/http/HttpComm.h"
#include "core/http/UrlText.h"
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/XmlEntities.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace plenk {
namespace {

bool IsHttps(std::string protocol)
{
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return protocol == "https";
}

thread_local ServiceCallCut* t_callCut = nullptr;

}  // namespace

ServiceCallCut::ServiceCallCut(std::function<bool()> cut, Reach reach)
    : m_condition(std::move(cut)), m_reach(reach), m_outer(t_callCut)
{
    t_callCut = this;
}

ServiceCallCut::~ServiceCallCut() { t_callCut = m_outer; }

std::string ServicePath(const std::string& service, const std::string& operation)
{
    return "/PLENK.WebApp.Public/Services/" + service + "/" + operation;
}

FormFields& FormFields::Add(const std::string& key, const std::string& value)
{
    m_fields.emplace_back(key, value);
    return *this;
}

FormFields& FormFields::Add(const std::string& key, int value) { return Add(key, std::to_string(value)); }

std::string FormFields::Encoded() const
{
    std::string text;
    for (const auto& [key, value] : m_fields) {
        if (!text.empty()) text += '&';
        text += key + "=" + PercentEncode(value);
    }
    return text;
}

ServiceRequest MakeServiceRequest(const std::string& agentToken, const std::string& service,
                                  const std::string& operation, const std::string& location,
                                  const std::string& openFailureText, const std::string& requestFailureText)
{
    ServiceRequest request;
    request.agentToken = agentToken;
    request.path = ServicePath(service, operation);
    request.location = location;
    request.openFailureText = openFailureText;
    request.requestFailureText = requestFailureText;
    return request;
}

CallOutcome CallService(const ServiceRequest& request, std::string& reply)
{
    ConnectionSettings connection = GetConnectionSettings();
    HttpComm http;
    http.SetProxy(connection);
    http.m_secure = IsHttps(connection.protocol);
    http.m_maxReplyBytes = request.maxReplyBytes;
    if (request.carriesFile) http.m_timeouts.replyMs = 0;
    if (!http.Open(request.agentToken, connection.host, connection.port)) {
        WriteLogError(request.openFailureText, request.location);
        return CallOutcome::OpenFailed;
    }
    ServiceCallCut* cut = t_callCut;
    if (cut && cut->m_condition) {
        if (cut->m_condition()) {  // cancelled before it began: nothing goes out
            cut->m_cut = true;
            WriteLogDebug("WEBSERVICES: " + request.path + " was cancelled before it was sent.", request.location);
            return CallOutcome::RequestFailed;
        }
        http.m_stop = cut->m_condition;
        http.m_stopUntilSent = cut->m_reach == ServiceCallCut::Reach::BeforeSending;
    }
    std::string fields = request.fields.Encoded();
    int sent = request.post ? http.SendPostRequest(request.path, fields, reply)
                            : http.SendGetRequest(fields.empty() ? request.path : request.path + "?" + fields, reply);
    if (!sent && http.m_stopped) {
        cut->m_cut = true;
        cut->m_mayHaveReached = cut->m_mayHaveReached || http.m_stoppedConnected;
        WriteLogDebug("WEBSERVICES: " + request.path + " was cancelled before its reply.", request.location);
        return CallOutcome::RequestFailed;
    }
    if (!sent) {
        // A request that never wholly went out cannot have been acted on; a
        // server error (or a gateway's) says nothing of what was done, while a
        // 4xx says the request was not taken.
        if (cut && http.m_requestSent && (http.m_replyStatus == 0 || http.m_replyStatus >= 500))
            cut->m_unanswered = true;
        WriteLogError(request.requestFailureText, request.location);
        return CallOutcome::RequestFailed;
    }
    return CallOutcome::Replied;
}

std::string UnwrapReply(const std::string& reply) { return DecodeXmlEntities(reply, kEntityLt | kEntityGt); }

std::string TextBetween(const std::string& text, const std::string& open, const std::string& close)
{
    auto start = text.find(open);
    auto end = text.find(close);
    if (start == std::string::npos || end == std::string::npos) return {};
    start += open.size();
    if (end < start) return {};
    return text.substr(start, end - start);
}

std::string ReplyValue(const std::string& text, const std::string& open, const std::string& close)
{
    const std::string value = TextBetween(text, open, close);
    constexpr char kWhiteSpace[] = " \t\r\n\f\v";
    const auto first = value.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
}

bool Contains(const std::string& text, const std::string& marker) { return text.find(marker) != std::string::npos; }

bool HasErrorElement(const std::string& reply)
{
    static constexpr std::string_view kOpen = "<error";
    for (size_t at = reply.find('<'); at != std::string::npos; at = reply.find('<', at + 1)) {
        if (reply.size() - at <= kOpen.size()) return false;
        bool named = std::equal(kOpen.begin(), kOpen.end(), reply.begin() + static_cast<std::ptrdiff_t>(at),
                                [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
        char next = reply[at + kOpen.size()];
        if (named && (next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next)))) return true;
    }
    return false;
}

bool HasDecimalValue(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t");
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

std::string ErrorCodeOf(const std::string& reply) { return TextBetween(reply, "<ErrorCode>", "</ErrorCode>"); }

WebServiceResult ErrorCodeResult(const std::string& reply)
{
    std::string code = ErrorCodeOf(reply);
    static const std::string kExpired = "TOKEN_EXPIRED";
    bool expired = code.size() == kExpired.size() &&
                   std::equal(code.begin(), code.end(), kExpired.begin(),
                              [](unsigned char a, unsigned char b) { return std::toupper(a) == b; });
    return expired ? TokenExpired : Failure;
}

std::string ErrorMessageOf(const std::string& reply)
{
    std::string message = ReplyValue(reply, "<ErrorMessage>", "</ErrorMessage>");
    if (message.empty()) message = ReplyValue(reply, "<ErrorCode>", "</ErrorCode>");
    if (message.empty()) return "no message";
    // The service's text must not break the log's one line per entry.
    std::replace_if(
        message.begin(), message.end(), [](unsigned char c) { return std::iscntrl(c) != 0; }, ' ');
    return message;
}

int DecimalValue(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT_MAX) break;  // out of range: clamp rather than wrap
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace plenk
