#pragma once
#include <cstdint>
#include <functional>
#include <string>

typedef void CURL;
struct curl_slist;

namespace plenk {
struct ConnectionSettings;
}

namespace plenk {

// The program's HTTP client: one object per web call, one libcurl easy
// handle, one server, an optional named proxy that may ask for
// authentication. Construct, set the proxy members and the scheme, Open,
// send exactly one GET or form POST, destroy.
//
// Results: 1 with the whole reply body of a 200 answer; 0 otherwise (the
// reply text is then left alone), a body above the size cap included. No server credentials are ever sent: a
// 401 is a failure, and so is a 407 that the proxy credentials cannot end.
class HttpComm final {
public:
    // The waits of one exchange, in milliseconds. Sending and receiving count
    // the time without progress, so a slow but moving transfer never ends.
    // A reply (SendGetRequest, SendPostRequest) must also be complete within
    // `replyMs` from the start, so a server that trickles a byte now and then
    // cannot hold a call open; 0 sets no such limit. Downloads have none.
    struct Timeouts {
        long connectMs = 60000;
        long sendMs = 30000;
        long receiveMs = 120000;
        long replyMs = 300000;
    };

    HttpComm();
    ~HttpComm();
    HttpComm(const HttpComm&) = delete;
    HttpComm& operator=(const HttpComm&) = delete;

    // Empty proxy host: libcurl's proxy environment (http_proxy, https_proxy,
    // no_proxy). Otherwise "host:port", with the user and password offered
    // by Basic, Digest or NTLM, whichever the proxy asks for.
    std::string m_proxyHost;
    std::string m_proxyPort;
    std::string m_proxyUser;
    std::string m_proxyPassword;

    // The proxy of the connection settings (host, port, user, password).
    void SetProxy(const ConnectionSettings& connection);

    // True: https, with the certificate and host name verified (the system's
    // CA store, or the file named by SSL_CERT_FILE).
    bool m_secure = false;

    Timeouts m_timeouts = DefaultTimeouts();

    // Asked while a SendGetRequest or SendPostRequest runs (connecting
    // included) at least once a second; once it holds the exchange ends
    // with 0 (a user's cancel). Empty: never.
    std::function<bool()> m_stop;
    // True: `m_stop` is heeded only until the request has wholly gone out;
    // from then on the server may act on it, so its answer is awaited under
    // the ordinary time-outs.
    bool m_stopUntilSent = false;
    // Out: the last exchange was ended by `m_stop`, and whether a connection
    // (to the server or its proxy) stood by then; before it, nothing of the
    // request can have reached the server.
    bool m_stopped = false;
    bool m_stoppedConnected = false;
    // Out: the last byte of the last exchange's request was handed to the
    // connection, so the server may have acted on it whatever came back.
    bool m_requestSent = false;
    // Out: the status of the last exchange's final answer; 0 when none came.
    long m_replyStatus = 0;

    // The largest reply body SendGetRequest and SendPostRequest take; a larger
    // one fails the call with a log line. Streamed downloads are not capped.
    static constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{16} << 20;
    std::size_t m_maxReplyBytes = kDefaultMaxReplyBytes;

    // 1 when the handle exists, its time-outs are set and the server is
    // usable; else 0 after a log line. The user-agent text goes out as the
    // User-Agent header of every request (inside the tunnel under https: a
    // proxy's CONNECT never carries it).
    int Open(const std::string& userAgent, const std::string& serverName, const std::string& port);

    int SendGetRequest(const std::string& pathWithQuery, std::string& reply);
    int SendPostRequest(const std::string& path, const std::string& body, std::string& reply);

    // A download: a GET whose body goes to `onData` piece by piece.
    struct StreamedGet {
        // The server's own credentials (a CDN URL's user and password), offered
        // by Basic or Digest when it answers 401. Empty: none.
        std::string serverUser;
        std::string serverPassword;
        // > 0: ask for the body from this byte on (Range). The answer then
        // comes as 206; a 200 means the server sends the whole body.
        std::int64_t rangeStart = 0;
        // Called with each piece of a 200 or 206 body; false ends the transfer.
        std::function<bool(const char* data, std::size_t size, long status)> onData;
        // Polled while the transfer runs; false ends it (a cancel).
        std::function<bool()> keepGoing;
        // Bytes per read from the connection (0: libcurl's default).
        long receiveBufferSize = 0;
        // Out: the first byte of a 206 answer by its Content-Range (-1 without
        // one), known when onData first runs.
        std::int64_t replyRangeStart = -1;
        // Out: the final status (0 without one), and whether onData or keepGoing ended it.
        long status = 0;
        bool stopped = false;
        // Out: the length the answer announced (Content-Length), -1 when it
        // named none; known when onData first runs.
        std::int64_t contentLength = -1;
        // Out, when it ended without an answer: the transport's error code
        // (0 without one) and its cause in words (the time-out without progress among them).
        int error = 0;
        std::string failure;
    };
    // 1 when a 200 or 206 body arrived whole; 0 otherwise (logged). A 401 with
    // credentials that do not help, a 404 and the like are 0 with `status` set.
    int SendGetStreamed(const std::string& path, StreamedGet& get);

    // Replaces every blank by "+"; returns how many were replaced.
    static int ReplaceSpacesWithPlus(std::string& text);

    // The time-outs that new objects start with (tests shorten them).
    static Timeouts DefaultTimeouts();
    static void SetDefaultTimeouts(const Timeouts& timeouts);

private:
    int SendRequest(bool post, const std::string& path, const std::string* body, std::string& reply);
    // Sets the options every request shares (URL, TLS, proxy, callbacks).
    void PrepareHandle(const std::string& path, void* exchange, char* errorText);
    // "host:port" of the named proxy, empty without one.
    std::string ProxyAddress() const;

    CURL* m_session = nullptr;
    curl_slist* m_proxyHeaders;  // what a proxy's CONNECT may carry of ours
    bool m_connected = false;
    std::string m_serverName;
    std::string m_baseUrl;
    std::string m_userAgent;
};

}  // namespace plenk
