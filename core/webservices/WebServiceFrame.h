#pragma once
#include "core/http/HttpComm.h"
#include "core/webservices/WebServiceResult.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The frame that every web operation shares: one HttpComm per call to the
// configured service, the query or form body, the reply envelope and the
// reply tests.
namespace plenk {

// The service's XML namespace: the URI of the `string` envelope.
inline constexpr char kServiceNamespace[] = "http://services.plenk.test/";

inline constexpr char kAgentServices[] = "AgentServices.asmx";
inline constexpr char kAgentDownloadServices[] = "AgentDownloadServices.asmx";

// "/PLENK.WebApp.Public/Services/<service>/<operation>".
std::string ServicePath(const std::string& service, const std::string& operation);

// Ordered key/value pairs of a query or a form body. Values are
// percent-encoded, so whatever they hold reaches the service byte for byte.
class FormFields final {
public:
    FormFields& Add(const std::string& key, const std::string& value);
    FormFields& Add(const std::string& key, int value);
    // "key=value&key=value".
    std::string Encoded() const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

enum class CallOutcome { Replied, OpenFailed, RequestFailed };

// One exchange of the frame. The agent token is the user-agent text; host,
// port, scheme and proxy come from ConnectionSettings.
struct ServiceRequest {
    std::string agentToken;
    bool post = false;
    std::string path;
    FormFields fields;
    std::string location;                                         // location text of the operation's unit
    std::string openFailureText;                                  // logged at error level when Open fails
    std::string requestFailureText;                               // logged at error level when the send fails
    std::size_t maxReplyBytes = HttpComm::kDefaultMaxReplyBytes;  // a larger reply fails the call
    bool carriesFile = false;  // a file's bytes go out: only the waits without progress, no overall deadline
};

ServiceRequest MakeServiceRequest(const std::string& agentToken, const std::string& service,
                                  const std::string& operation, const std::string& location,
                                  const std::string& openFailureText, const std::string& requestFailureText);

// Replied with the whole reply body; otherwise the matching line is logged.
// Under a ServiceCallCut of this thread whose condition came true, the
// call ends at once as RequestFailed.
CallOutcome CallService(const ServiceRequest& request, std::string& reply);

// While one lives, the service calls its thread makes end as soon as `cut`
// holds (the user cancelled the upload they serve): a connection attempt,
// the request under way and the wait for the reply are cut, so a cancel
// never waits out a time-out. Scopes nest; the innermost one counts.
class ServiceCallCut final {
public:
    // Reach::AnyTime cuts a call at any point; Reach::BeforeSending cuts it
    // only until its request has wholly gone out (connecting and sending
    // included): one sent is awaited to its answer or its ordinary time-out (a
    // call whose effect the service keeps, such as a commit, is never given
    // up once sent).
    enum class Reach { AnyTime, BeforeSending };
    explicit ServiceCallCut(std::function<bool()> cut, Reach reach = Reach::AnyTime);
    ~ServiceCallCut();
    ServiceCallCut(const ServiceCallCut&) = delete;
    ServiceCallCut& operator=(const ServiceCallCut&) = delete;

    // A call of this scope was cut.
    bool Cut() const { return m_cut; }
    // A cut call may have reached the service: its connection stood when it
    // was cut, so the service may have acted on it.
    bool CutCallMayHaveReached() const { return m_mayHaveReached; }
    // A call of this scope went out whole and got no answer (it failed or
    // timed out on the way, not cut), or a server error: the service may have
    // acted on it all the same.
    bool CallUnanswered() const { return m_unanswered; }

private:
    friend CallOutcome CallService(const ServiceRequest& request, std::string& reply);

    std::function<bool()> m_condition;
    Reach m_reach;
    ServiceCallCut* m_outer;
    bool m_cut = false;
    bool m_mayHaveReached = false;
    bool m_unanswered = false;
};

// The reply with "&lt;" and "&gt;" turned back into "<" and ">" (nothing
// else; the envelope stays).
std::string UnwrapReply(const std::string& reply);

// The text after the first `open` up to the first `close`; empty when either
// is missing or the close lies before the start.
std::string TextBetween(const std::string& text, const std::string& open, const std::string& close);

// A value the reply names: TextBetween without the white space around it.
std::string ReplyValue(const std::string& text, const std::string& open, const std::string& close);

bool Contains(const std::string& text, const std::string& marker);

// True when the reply is the service's error reply: it holds an element
// named Error in any letter case ("<Error>", "<error>", "<ERROR/>",
// "<Error xmlns=...>", "<s:Error>"), bare or escaped inside the envelope
// ("&lt;Error&gt;"). Whatever else the reply carries, the service refused
// the call. "<ErrorCode>", "<Errors>" or a value that reads "Error" is no
// such element. Every operation decides "refused" by this one test.
bool IsErrorReply(const std::string& reply);

// True when the text starts with a decimal number as DecimalValue reads it
// (blanks, an optional sign, at least one digit).
bool HasDecimalValue(const std::string& text);

// The error reply's code: the text of its first ErrorCode element (named
// in any letter case, with attributes, bare or escaped), up to that
// element's end tag; empty without one.
std::string ErrorCodeOf(const std::string& reply);

// TokenExpired when the error code is TOKEN_EXPIRED in any letter case, else Failure.
WebServiceResult ErrorCodeResult(const std::string& reply);

// What an error reply says, for the log: the text of its ErrorMessage
// element, else its error code, else "no message"; on one line.
std::string ErrorMessageOf(const std::string& reply);

// The decimal value at the start of a text (blanks, sign, digits); 0 without digits.
int DecimalValue(const std::string& text);

// Runs an operation's body; any exception becomes one log line and `exceptionResult`.
template <typename Body, typename Log>
int RunGuarded(Body&& body, int exceptionResult, Log&& log)
{
    try {
        return body();
    } catch (...) {
        log();
        return exceptionResult;
    }
}

}  // namespace plenk
