#include "core/http/HttpComm.h"

#include "core/http/UrlText.h"
#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <map>
#include <mutex>
#include <new>
#include <strings.h>

namespace plenk {
namespace {

constexpr long kProxySchemes = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;

// The login schemes each proxy ("host:port") offered in its last 407. Asked
// without credentials first, every request body goes out twice, and a proxy
// that closes the connection at its 407 can cut the body short so that the
// try fails; once a proxy is known to take Basic only, the credentials go
// with the first request.
std::mutex g_proxySchemesLock;
std::map<std::string, long> g_proxySchemes;

long ProxySchemesFor(const std::string& proxy)
{
    std::lock_guard<std::mutex> lock(g_proxySchemesLock);
    auto found = g_proxySchemes.find(proxy);
    return found == g_proxySchemes.end() ? kProxySchemes : found->second;
}

void RememberProxySchemes(CURL* curl, const std::string& proxy)
{
    long offered = 0;
    if (proxy.empty() || curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &offered) != CURLE_OK) return;
    offered &= kProxySchemes;
    if (offered == 0) return;
    std::lock_guard<std::mutex> lock(g_proxySchemesLock);
    g_proxySchemes[proxy] = offered;
}

std::mutex g_timeoutsMutex;
HttpComm::Timeouts g_defaultTimeouts;

std::string Location(int line) { return LocationText("HttpComm", line); }
#define HTTP_LOCATION Location(__LINE__)

std::string Format(const char* format, int value)
{
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FormatText(const char* format, const std::string& value)
{
    std::string text = format;
    auto at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

// A host name or address, nothing that could change what the URL means.
bool IsServerName(const std::string& name)
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\') return false;
    return true;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value may not carry line breaks or other controls.
std::string HeaderSafe(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
    return out;
}

// State of one exchange, shared with libcurl's callbacks.
struct Exchange {
    CURL* curl = nullptr;
    HttpComm::Timeouts timeouts;
    std::string body;
    long status = 0;  // status of the answer being received
    bool bodyStarted = false;
    bool outOfMemory = false;
    std::size_t maxBody = 0;  // the cap of a reply body (not of a download)
    bool tooLarge = false;
    bool timedOut = false;
    HttpComm::StreamedGet* streamed = nullptr;  // a download: the body goes there
    const std::function<bool()>* stop = nullptr;  // a web call's cancel
    bool stopUntilSent = false;                   // the cancel no longer counts once the request went out
    bool stopped = false;
    bool requestSent = false;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};

size_t OnHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    size_t length = size * count;
    // Every answer (auth challenges, redirects, interim 100) starts with its
    // status line; only the body of the last one is the reply.
    if (length > 5 && std::string_view(data, 5) == "HTTP/") {
        exchange->body.clear();
        std::string line(data, length);
        auto blank = line.find(' ');
        exchange->status = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
        if (exchange->streamed) exchange->streamed->replyRangeStart = -1;
    } else if (exchange->streamed && length > 14 && strncasecmp(data, "Content-Range:", 14) == 0) {
        // "Content-Range: bytes <first>-<last>/<size>"
        std::string value(data + 14, length - 14);
        auto digits = value.find_first_of("0123456789");
        if (value.find("bytes") != std::string::npos && digits != std::string::npos)
            exchange->streamed->replyRangeStart = std::atoll(value.c_str() + digits);
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    size_t length = size * count;
    if (auto* streamed = exchange->streamed) {
        if (exchange->status != 200 && exchange->status != 206) return length;  // a challenge's body is not data
        if (!exchange->bodyStarted) {
            curl_off_t announced = -1;
            curl_easy_getinfo(exchange->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            streamed->contentLength = announced;
        }
        exchange->bodyStarted = true;
        if (streamed->onData(data, length, exchange->status)) return length;
        streamed->stopped = true;
        return 0;
    }
    if (exchange->status != 200) return length;  // a non-200 body is not read
    exchange->bodyStarted = true;
    if (length > exchange->maxBody - std::min(exchange->maxBody, exchange->body.size())) {
        exchange->tooLarge = true;
        return 0;
    }
    try {
        exchange->body.append(data, length);  // every byte, zero bytes included
    } catch (const std::bad_alloc&) {
        // A lost piece would corrupt the reply: end the exchange instead.
        exchange->outOfMemory = true;
        return 0;
    }
    return length;
}

// The request has wholly gone out: a body's last byte (a form's body counts
// as upload), or, for a request without a body, its head.
bool RequestSent(CURL* curl, curl_off_t upTotal, curl_off_t upNow)
{
    if (upTotal > 0) return upNow >= upTotal;
    long requestBytes = 0;
    return curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK && requestBytes > 0;
}

// The send and receive time-outs count the time without progress once the
// connection stands (libcurl's own connect time-out covers connecting).
int OnProgress(void* context, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (exchange->streamed && exchange->streamed->keepGoing && !exchange->streamed->keepGoing()) {
        exchange->streamed->stopped = true;
        return 1;
    }
    // Not kept once true: a request made again (a proxy's 407) starts its counts afresh.
    exchange->requestSent = RequestSent(exchange->curl, upTotal, upNow);
    const bool stoppable = !(exchange->stopUntilSent && exchange->requestSent);
    if (stoppable && exchange->stop && *exchange->stop && (*exchange->stop)()) {
        exchange->stopped = true;
        return 1;
    }
    auto now = std::chrono::steady_clock::now();
    curl_off_t connectTime = 0;
    curl_easy_getinfo(exchange->curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime == 0 || upNow != exchange->lastUp || downNow != exchange->lastDown) {
        exchange->lastUp = upNow;
        exchange->lastDown = downNow;
        exchange->lastProgress = now;
        return 0;
    }
    bool sending = upTotal > 0 && upNow < upTotal;
    long limit = sending ? exchange->timeouts.sendMs : exchange->timeouts.receiveMs;
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange->lastProgress).count();
    if (limit > 0 && idle >= limit) {
        exchange->timedOut = true;
        return 1;
    }
    return 0;
}

// Why an exchange ended without an answer, for the log.
std::string FailureCause(const Exchange& exchange, CURLcode rc, const char* errorText)
{
    if (exchange.timedOut) return "no progress within the time-out";
    curl_off_t connectTime = 0;
    curl_easy_getinfo(exchange.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (rc == CURLE_OPERATION_TIMEDOUT && connectTime > 0 && !exchange.streamed)
        return "no whole reply within " + std::to_string(exchange.timeouts.replyMs) + " ms";
    return errorText;
}

}  // namespace

HttpComm::HttpComm() : m_proxyHeaders(curl_slist_append(nullptr, "User-Agent:")) { InitCurlOnce(); }

void HttpComm::SetProxy(const ConnectionSettings& connection)
{
    m_proxyHost = connection.proxy_host;
    m_proxyPort = connection.proxy_port;
    m_proxyUser = connection.proxy_user;
    m_proxyPassword = connection.proxy_pwd;
}

HttpComm::~HttpComm()
{
    if (m_session) curl_easy_cleanup(m_session);
    curl_slist_free_all(m_proxyHeaders);
}

HttpComm::Timeouts HttpComm::DefaultTimeouts()
{
    std::lock_guard lock(g_timeoutsMutex);
    return g_defaultTimeouts;
}

void HttpComm::SetDefaultTimeouts(const Timeouts& timeouts)
{
    std::lock_guard lock(g_timeoutsMutex);
    g_defaultTimeouts = timeouts;
}

int HttpComm::ReplaceSpacesWithPlus(std::string& text)
{
    int replaced = 0;
    for (char& c : text) {
        if (c == ' ') {
            c = '+';
            ++replaced;
        }
    }
    return replaced;
}

int HttpComm::Open(const std::string& userAgent, const std::string& serverName, const std::string& port)
{
    m_serverName = serverName;
    m_connected = false;
    if (!m_session) m_session = curl_easy_init();
    if (!m_session) {
        // The user-agent text is the agent token: never logged in the clear.
        WriteLogError(FormatText("Failure in WinHttpOpen() for %s.", MaskToken(userAgent)), HTTP_LOCATION);
        return 0;
    }
    bool optionsSet = curl_easy_setopt(m_session, CURLOPT_USERAGENT, HeaderSafe(userAgent).c_str()) == CURLE_OK &&
                      curl_easy_setopt(m_session, CURLOPT_CONNECTTIMEOUT_MS, m_timeouts.connectMs) == CURLE_OK &&
                      curl_easy_setopt(m_session, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    if (!optionsSet) {
        WriteLogError(FormatText("Failure in WinHttpConnect() for the server: %s.", serverName), HTTP_LOCATION);
        return 0;
    }
    if (!IsServerName(serverName)) {
        WriteLogError(FormatText("Failure in WinHttpConnect() for the server: %s.", serverName), HTTP_LOCATION);
        return 0;
    }
    // atoi cut to 16 bits, as the port was always read; 0 is the scheme's default port.
    auto portNumber = static_cast<unsigned short>(std::atoi(port.c_str()));
    std::string host =
        serverName.find(':') != std::string::npos && serverName.front() != '[' ? "[" + serverName + "]" : serverName;
    m_baseUrl = std::string(m_secure ? "https" : "http") + "://" + host;
    if (portNumber != 0) m_baseUrl += ":" + std::to_string(portNumber);
    m_connected = true;
    return 1;
}

int HttpComm::SendGetRequest(const std::string& pathWithQuery, std::string& reply)
{
    return SendRequest(false, pathWithQuery, nullptr, reply);
}

int HttpComm::SendPostRequest(const std::string& path, const std::string& body, std::string& reply)
{
    std::string form = body;
    ReplaceSpacesWithPlus(form);
    return SendRequest(true, path, &form, reply);
}

void HttpComm::PrepareHandle(const std::string& path, void* exchange, char* errorText)
{
    CURL* curl = m_session;
    std::string url = m_baseUrl + EscapeUrlPath(path.empty() || path.front() != '/' ? "/" + path : path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_timeouts.connectMs);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed as the platform always did, never down to plain http from https.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, m_secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Tests and deployments with their own CA name it here; the system store otherwise.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
    // No server credentials are ever set (there are none): a 401 stays a failure.

    // The user agent can be the agent token: under https only the server sees
    // it, never a proxy (an empty header in the proxy's own list is left out).
    curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(curl, CURLOPT_PROXYHEADER, m_secure ? m_proxyHeaders : nullptr);

    if (!m_proxyHost.empty()) {
        const std::string proxy = ProxyAddress();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");  // a named proxy carries every request
        if (!m_proxyUser.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, m_proxyUser.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, m_proxyPassword.c_str());
            // More than one scheme: libcurl asks without credentials first and
            // answers the 407 with the best scheme the proxy offers.
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, ProxySchemesFor(ProxyAddress()));
        }
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, exchange);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

std::string HttpComm::ProxyAddress() const
{
    if (m_proxyHost.empty()) return {};
    return m_proxyPort.empty() ? m_proxyHost : m_proxyHost + ":" + m_proxyPort;
}

int HttpComm::SendRequest(bool post, const std::string& path, const std::string* body, std::string& reply)
{
    if (!m_connected || !m_session) return 0;
    CURL* curl = m_session;
    Exchange exchange;
    exchange.curl = curl;
    exchange.timeouts = m_timeouts;
    exchange.maxBody = m_maxReplyBytes;
    exchange.stop = &m_stop;
    exchange.stopUntilSent = m_stopUntilSent;
    m_stopped = m_stoppedConnected = m_requestSent = false;
    m_replyStatus = 0;

    char errorText[CURL_ERROR_SIZE] = {};
    PrepareHandle(path, &exchange, errorText);

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Expect:");
    if (post) {
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_timeouts.replyMs);

    CURLcode rc = curl_easy_perform(curl);
    if (!m_proxyUser.empty()) RememberProxySchemes(curl, ProxyAddress());
    // The progress calls may have missed the last byte when the connection ended right after it.
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    m_requestSent = exchange.requestSent || RequestSent(curl, post ? static_cast<curl_off_t>(body->size()) : 0, uploaded);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    long connectStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    if (rc == CURLE_OK && status == 200) {
        m_replyStatus = status;
        reply = std::move(exchange.body);
        return 1;
    }
    if (exchange.stopped) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        m_stopped = true;
        m_stoppedConnected = connectTime > 0;
        WriteLogDebug(std::string("HttpComm: the exchange was cancelled ") +
                          (m_stoppedConnected ? "after its connection stood." : "while it connected."),
                      HTTP_LOCATION);
        return 0;
    }
    // 401, 407 after the proxy credentials, 404, 500 ...: the body is not the reply.
    long finalStatus = rc == CURLE_OK ? status : (connectStatus >= 300 ? connectStatus : 0);
    m_replyStatus = finalStatus;
    if (finalStatus != 0) {
        WriteLogError(Format("Error. Status code %d returned.\n", static_cast<int>(finalStatus)), HTTP_LOCATION);
        return 0;
    }
    if (exchange.tooLarge) {
        WriteLogError("Reply larger than " + std::to_string(m_maxReplyBytes) + " bytes: refused.", HTTP_LOCATION);
    } else if (exchange.outOfMemory) {
        WriteLogError("Out of memory.", HTTP_LOCATION);
    } else if (exchange.bodyStarted) {
        WriteLogError(Format("Error %u in WinHttpReadData.", rc), HTTP_LOCATION);
    } else {
        WriteLogError(Format(post ? "Error %u has occurred in WinHttpQueryDataAvailable()."
                                  : "Error %u in WinHttpQueryDataAvailable.",
                             rc),
                      HTTP_LOCATION);
    }
    WriteLogDebug("HttpComm: " + FailureCause(exchange, rc, errorText), HTTP_LOCATION);
    return 0;
}

int HttpComm::SendGetStreamed(const std::string& path, StreamedGet& get)
{
    if (!m_connected || !m_session) return 0;
    CURL* curl = m_session;
    Exchange exchange;
    exchange.curl = curl;
    exchange.timeouts = m_timeouts;
    exchange.streamed = &get;
    get.status = 0;
    get.stopped = false;
    get.contentLength = -1;
    get.error = 0;
    get.failure.clear();

    char errorText[CURL_ERROR_SIZE] = {};
    PrepareHandle(path, &exchange, errorText);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    if (!get.serverUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, get.serverUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, get.serverPassword.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);  // never to another host after a redirect
    }
    std::string range = get.rangeStart > 0 ? std::to_string(get.rangeStart) + "-" : std::string();
    curl_easy_setopt(curl, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    if (get.receiveBufferSize > 0) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, get.receiveBufferSize);

    CURLcode rc = curl_easy_perform(curl);
    if (!m_proxyUser.empty()) RememberProxySchemes(curl, ProxyAddress());
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    get.status = status;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK)
        get.contentLength = announced;

    if (rc == CURLE_OK && (status == 200 || status == 206)) return 1;
    get.error = static_cast<int>(rc);
    get.failure = FailureCause(exchange, rc, errorText);
    if (!get.stopped && rc != CURLE_OK && status == 0) WriteLogDebug("HttpComm: " + get.failure, HTTP_LOCATION);
    return 0;
}

}  // namespace plenk
