#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plenk::test {

// Starts tests/service/plenk_service.py on a free loopback port for the
// life of the object, and talks to its control API.
class LocalService final {
public:
    // `dataDir`: the folder whose files the socket download server serves.
    explicit LocalService(const std::string& dataDir = {});
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }
    int downloadPort() const { return m_downloadPort; }
    // The upload socket server's message port.
    int uploadPort() const { return m_uploadPort; }
    std::string host() const { return "127.0.0.1"; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Scripts the next reply (or every reply, with times = 0) of an operation.
    void setReply(const std::string& operation, const std::string& body, int status = 200, bool envelope = true,
                  int times = 0, double delaySeconds = 0);
    void reset();
    // Forgets the scripted replies of `operation`, which its handler answers again.
    void forgetReplies(const std::string& operation);
    // The next reply of `operation` is `body` (in its envelope), kept back
    // until `releaseHeld` (or a reset) lets it go.
    void holdReply(const std::string& operation, const std::string& body);
    void releaseHeld(const std::string& operation);
    // The next `times` requests of `operation` get no answer: their connection is closed.
    void dropReply(const std::string& operation, int times = 1);
    // Every later operation whose contact XML names this agent token is
    // refused with TOKEN_EXPIRED, as the service refuses an expired session.
    void expireToken(const std::string& agentToken);
    // The session of the next request of `operation` expires at that
    // request: it and every later one of that session are refused.
    void expireTokenAt(const std::string& operation);
    // The next request of `operation` alone is refused with TOKEN_EXPIRED;
    // the session's token goes on working.
    void refuseOnceForAnExpiredToken(const std::string& operation);
    // The next `times` requests of `operation` get a fault in the operation's
    // own reply shape: "error" (the service's error reply without a code),
    // "error:<CODE>", "token_expired", "404" or "500". The operation does
    // nothing else: an outcome report so answered is not heard. `message`,
    // when given, is the error reply's "<ErrorMessage>".
    void scriptFault(const std::string& operation, const std::string& fault, int times = 1,
                     const std::string& message = {});

    // Faults of the socket download server: {"drop_after": [N, ...], "stall": [s, ...],
    // "extra": N, "refuse": true/false, "reset": N, "silent": N}; see tests/service/socket_download.py).
    void setSocketFaults(const nlohmann::json& faults);

    // The single-connection upload server: its port and its faults
    // ({"replies": [...], "reply_pieces": N, "digest": "upper"|"wrong"|"close"|"pieces",
    // "stall": s, "drop_after": N, "stop_reading": s}; see tests/service/award_upload.py).
    int awardPort() const;
    // The second such server, for the non-process files (images and documents).
    int awardNonProcessPort() const;
    void setAwardFaults(const nlohmann::json& faults);
    // Faults of the chunked web upload: {"refuse_chunk": {"index": k, "times": n}}.
    // Announced assets are reassembled into <dataDir>/uploads/<asset GUID>.
    void setUploadFaults(const nlohmann::json& faults);

    // Faults of the upload socket server (tests/service/socket_upload.py):
    // {"drop_after": N, "refuse_resume": [codes], "refuse_commit": true, "wrong_digest": true,
    // "split": true, "stall": s, "throttle": bytes/s, "stop_reading": s, "bad_port": true, "bad_offset": true}.
    void setSocketUploadFaults(const nlohmann::json& faults);

    // The `nth` request answered from now on (web operations and the upload
    // socket server's messages together) is acted on at once, its answer held
    // `seconds`; a "held" entry (its request under "of") is recorded as the
    // hold begins. Each answered request's entry carries its answer ("reply").
    // `drop`: once the seconds are over the connection closes unanswered (a
    // "dropped" entry is recorded).
    void holdAnswer(int nth, double seconds, bool drop = false);

    // Replaces the queue of waiting deliveries: each entry is the inside of a
    // "<Download>" reply (Release and the asset element), offered once, in
    // order; an entry starting with "!" is sent as it is, without the "!".
    // `untilAnOutcome`: as the real service does, an entry is offered at
    // every check until an outcome report names its MediaValueID.
    void setDeliveries(const std::vector<std::string>& deliveries, bool untilAnOutcome = false);
    // As `untilAnOutcome`, but an entry is offered again after a Cancelled or
    // a Failed: until the last outcome report that names it is a Completed.
    void setDeliveriesUntilCompleted(const std::vector<std::string>& deliveries);

    // Waits until no request is on its way to the service or in its hands:
    // every byte sent to it (by any process, a killed one too) was taken in,
    // and every connection it accepted is finished. Throws when that does not
    // come. Then `requests` holds every request made so far.
    void waitUntilQuiet() const;

    // Every request recorded so far (method, path, query, form, headers, body, operation).
    nlohmann::json requests() const;
    // The requests of one operation, in order.
    nlohmann::json requestsOf(const std::string& operation) const;
    // The requests of one path (pages outside the web operations), in order.
    nlohmann::json requestsTo(const std::string& path) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_downloadPort = 0;
    int m_uploadPort = 0;
};

// A plain HTTP exchange for tests: returns the body, `status` gets the code.
std::string HttpGet(const std::string& url, long* status = nullptr);
std::string HttpPost(const std::string& url, const std::string& body, long* status = nullptr);

}  // namespace plenk::test
