/*
 * Carries out single exchanges with the web service and picks values out of the replies.
 * MakeServiceRequest prepares a request, the caller adds its fields, and CallService sends it over
 * a connection of its own and logs a failure itself. A ServiceCallCut alive on the same thread is
 * found through t_callCut; CallService asks it whether to give up and records in it what became of
 * the call. The error tests search the reply as text, without an XML parser, and FindTag accepts
 * bare and escaped tags alike, so they work before or after UnwrapReply.
 */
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
#include <utility>

namespace plenk {
namespace {

bool IsHttps(std::string protocol)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return protocol == "https";
}

// The innermost scope of this thread, or null. Being thread_local, it does not reach calls that
// the scope's owner hands to another thread.
thread_local ServiceCallCut* t_callCut = nullptr;

std::string WithoutSurroundingSpace(const std::string& value)
{
    constexpr char kWhiteSpace[] = " \t\r\n\f\v";
    const auto first = value.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return {};
    // A first character that is not white space exists here, so the last one does too. For two
    // blanks, "a b" and one blank, first is 2, the last is 4 and the length is 3.
    return value.substr(first, value.find_last_not_of(kWhiteSpace) - first + 1);
}

// The service's replies come bare or escaped inside the envelope: a tag
// opens with "<" or "&lt;" and closes with ">" or "&gt;".
constexpr std::string_view kEscapedOpen = "&lt;";
constexpr std::string_view kEscapedClose = "&gt;";

// `at` must not lie beyond the end of the text, or compare throws; at the very end the answer is
// false.
bool EscapedCloseAt(std::string_view text, size_t at)
{
    return text.compare(at, kEscapedClose.size(), kEscapedClose) == 0;
}

// The colon is left out so that a scan over a name stops at a namespace prefix. Bytes from 0x80 on
// count, which keeps UTF-8 names whole.
bool IsNameCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c >= 0x80; }

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// When a tag opens at `at` (an end tag when `end`) whose local name is
// `name` in any letter case, a namespace prefix aside: the position right
// after the name; npos otherwise. The name must end there: "<ErrorCode>" is
// no "Error" tag.
size_t AfterTagName(std::string_view text, size_t at, std::string_view name, bool end)
{
    size_t pos;
    if (text[at] == '<')
        pos = at + 1;
    else if (text.compare(at, kEscapedOpen.size(), kEscapedOpen) == 0)
        pos = at + kEscapedOpen.size();
    else
        return std::string_view::npos;
    if (end) {
        if (pos >= text.size() || text[pos] != '/') return std::string_view::npos;
        ++pos;
    }
    size_t nameStart = pos;
    size_t scan = pos;
    while (scan < text.size() && IsNameCharacter(static_cast<unsigned char>(text[scan]))) ++scan;
    // In "s:Error" the scan stops at the colon and the name starts after it; without a colon
    // nameStart stays at pos.
    if (scan > pos && scan < text.size() && text[scan] == ':') nameStart = scan + 1;
    // "<=" demands at least one character after the name, so reading text[after] below stays in
    // range.
    if (text.size() - nameStart <= name.size() || !SameIgnoringCase(text.substr(nameStart, name.size()), name))
        return std::string_view::npos;
    const size_t after = nameStart + name.size();
    const unsigned char next = static_cast<unsigned char>(text[after]);
    // With "ErrorCode" in the text and "Error" as the name, next is "C" and the tag is refused.
    if (next == '>' || next == '/' || std::isspace(next) || EscapedCloseAt(text, after)) return after;
    return std::string_view::npos;
}

// The first tag named `name` from `from` on: its start and the position
// after its name; npos when there is none.
std::pair<size_t, size_t> FindTag(std::string_view text, std::string_view name, bool end, size_t from = 0)
{
    // Starting at "&" as well finds escaped tags. An end tag is not taken for a start tag, since
    // its "/" does not match the name's first letter.
    for (size_t at = text.find_first_of("<&", from); at != std::string_view::npos;
         at = text.find_first_of("<&", at + 1)) {
        const size_t after = AfterTagName(text, at, name, end);
        if (after != std::string_view::npos) return {at, after};
    }
    return {std::string_view::npos, std::string_view::npos};
}

// The text of the first element named `name` (see AfterTagName), up to the
// first end tag of that name after it; empty when it has none or closes itself.
std::string ElementText(std::string_view text, std::string_view name)
{
    const size_t afterName = FindTag(text, name, false).second;
    if (afterName == std::string_view::npos) return {};
    // Skips attributes up to the end of the start tag. For a bare ErrorCode element at 0 holding
    // TOKEN_EXPIRED, afterName and close are 10, start is 11 and end is 24, which gives the 13
    // characters of the code.
    size_t close = afterName;
    while (close < text.size() && text[close] != '>' && !EscapedCloseAt(text, close)) ++close;
    if (close >= text.size() || text[close - 1] == '/') return {};
    const size_t start = close + (text[close] == '>' ? 1 : kEscapedClose.size());
    const size_t end = FindTag(text, name, true, start).first;
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(start, end - start));
}

}  // namespace

// m_outer takes the former scope before the body replaces it. The inner scope hides the outer one
// completely: calls are tested against its condition alone and set its flags alone.
ServiceCallCut::ServiceCallCut(std::function<bool()> cut, Reach reach)
    : m_condition(std::move(cut)), m_reach(reach), m_outer(t_callCut)
{
    t_callCut = this;
}

// Scopes must end on the thread that opened them and in reverse order, or t_callCut would be left
// pointing at a dead object.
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

// Pairs keep the order in which they were added, and repeated keys stay. Keys are not encoded, so
// they must be plain URL text. Media 5 and release 7 give "mediaID=5&releaseID=7"; no fields give
// an empty text, for which CallService leaves out the "?".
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
    // The fields, post, maxReplyBytes and carriesFile keep their defaults; a caller that needs
    // others sets them before CallService.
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
    // Sending a large file may take long while still making progress, so the overall deadline is
    // lifted.
    if (request.carriesFile) http.m_timeouts.replyMs = 0;
    if (!http.Open(request.agentToken, connection.host, connection.port)) {
        WriteLogError(request.openFailureText, request.location);
        return CallOutcome::OpenFailed;
    }
    ServiceCallCut* cut = t_callCut;
    // A scope with an empty condition cuts nothing, but it can still be marked unanswered further
    // down.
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
    // m_stop is handed over only under a cut, and this branch relies on m_stopped implying one:
    // `cut` is used without a null test.
    if (!sent && http.m_stopped) {
        cut->m_cut = true;
        // The flag gathers over all calls of the scope, so a later call cut before connecting does
        // not clear it.
        cut->m_mayHaveReached = cut->m_mayHaveReached || http.m_stoppedConnected;
        WriteLogDebug("WEBSERVICES: " + request.path + " was cancelled before its reply.", request.location);
        return CallOutcome::RequestFailed;
    }
    // Once the request is out, status 0 or 503 marks the scope unanswered, while 404 does not.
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

// "&amp;" stays encoded, so the text inside the envelope can still be parsed as XML afterwards.
std::string UnwrapReply(const std::string& reply) { return DecodeXmlEntities(reply, kEntityLt | kEntityGt); }

std::string TextBetween(const std::string& text, const std::string& open, const std::string& close)
{
    auto start = text.find(open);
    // The search for `close` begins at the start of the text, not after `open`, so an earlier
    // `close` makes the result empty even when another one follows.
    auto end = text.find(close);
    if (start == std::string::npos || end == std::string::npos) return {};
    start += open.size();
    if (end < start) return {};
    return text.substr(start, end - start);
}

std::string ReplyValue(const std::string& text, const std::string& open, const std::string& close)
{
    return WithoutSurroundingSpace(TextBetween(text, open, close));
}

bool Contains(const std::string& text, const std::string& marker) { return text.find(marker) != std::string::npos; }

// The start tag alone decides; the element need not be closed or hold anything.
bool IsErrorReply(const std::string& reply) { return FindTag(reply, "Error", false).first != std::string_view::npos; }

// Tells a real 0 from a text without digits, for which DecimalValue returns 0 as well. For blanks
// alone `at` is npos, which fails the size test.
bool HasDecimalValue(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t");
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
}

std::string ErrorCodeOf(const std::string& reply) { return ElementText(reply, "ErrorCode"); }

WebServiceResult ErrorCodeResult(const std::string& reply)
{
    std::string code = ErrorCodeOf(reply);
    static const std::string kExpired = "TOKEN_EXPIRED";
    // Only the reply's side is raised to upper case, so kExpired must be spelled in capitals. A
    // reply without a code gives an empty text and thus Failure.
    bool expired = code.size() == kExpired.size() &&
                   std::equal(code.begin(), code.end(), kExpired.begin(),
                              [](unsigned char a, unsigned char b) { return std::toupper(a) == b; });
    return expired ? TokenExpired : Failure;
}

std::string ErrorMessageOf(const std::string& reply)
{
    std::string message = WithoutSurroundingSpace(ElementText(reply, "ErrorMessage"));
    // Trimming comes before the test, so a message of white space alone falls back to the code.
    if (message.empty()) message = WithoutSurroundingSpace(ErrorCodeOf(reply));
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
    // At most one sign is read: "-12px" gives -12, while "--5" gives 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Stopping at the first value above INT_MAX also keeps the long long from overflowing,
        // however many digits follow. "2147483648" ends as 2147483647, while "-2147483648" is
        // negated first and fits INT_MIN exactly.
        if (value > INT_MAX) break;  // out of range: clamp rather than wrap
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace plenk
