#pragma once
#include "diagnostic/logic/CheckDeadline.h"
#include "diagnostic/logic/ResultLog.h"
#include "diagnostic/logic/ServiceAddress.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string>

namespace plenk::diag {

// The proxy boxes of the dialog; `use` is the "Using Proxy Server" box.
struct DiagnosticProxy {
    bool use = false;
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

// The values of the service's diagnostic configuration.
struct DiagnosticConfiguration {
    std::string socketGuid;
    std::string downloadSocketHost;
    std::string downloadSocketPort;
    std::string uploadSocketHost;
    std::string uploadSocketPort;
    std::string fileName;
};

struct DiagnosticTimings {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds receive{30000};
    std::chrono::milliseconds restartPause{2500};
    long httpConnectMs = 60000;
    long httpSendMs = 30000;
    long httpReceiveMs = 120000;
    // Each check ends within its deadline, however slowly a service answers.
    std::chrono::milliseconds webDeadline{120000};
    std::chrono::milliseconds socketDeadline{60000};  // the download and the upload check each
};

// The three network checks of the diagnostic: the web service, the socket
// download service and the socket upload service. They report through the
// result log and their result; nothing here touches a window. Each ends
// within its deadline, and at once when `stop` is requested.
class DiagnosticChecks final {
public:
    DiagnosticChecks(ServiceAddress service, ResultLog& log, DiagnosticTimings timings = {},
                     const RunStop* stop = nullptr);
    ~DiagnosticChecks();
    DiagnosticChecks(const DiagnosticChecks&) = delete;
    DiagnosticChecks& operator=(const DiagnosticChecks&) = delete;

    void SetProxy(const DiagnosticProxy& proxy) { m_proxy = proxy; }
    // The local test file the download writes and the upload sends back.
    void SetTestFile(const std::string& path) { m_testFile = path; }

    bool TestWebService();
    bool TestDownloadService();
    bool TestUploadService();

    std::string BuildDownloadRequest() const;
    std::string BuildUploadRequest(int dataSize, std::int64_t fileSize) const;
    bool ConnectDownloadService(const std::string& request);
    bool ConnectUploadService(const std::string& request, std::int64_t& offset);
    bool ExchangeUploadRequest(const std::string& message, std::int64_t& offset);

    const DiagnosticConfiguration& Configuration() const { return m_configuration; }

    // The six values, each the text between the first start tag and the
    // first end tag of its name (empty when either is missing).
    static DiagnosticConfiguration ReadConfiguration(const std::string& reply);

private:
    // Service values go into requests only when they have the form they
    // must have; otherwise the check fails with one entry and sends nothing.
    bool DownloadValuesUsable();
    bool UploadValuesUsable();
    bool ProxyValuesUsable();
    // A check begins: its deadline starts, its connection is no longer cut.
    void BeginCheck(std::chrono::milliseconds limit);
    // A connection made within the check's time; false (and closed) when the check has ended meanwhile.
    bool Connect(const sockaddr_in& peer);
    void CloseConnection();
    // The check's deadline passed or the run was stopped: a blocking receive or send returns at once.
    void CutConnection();
    bool IsCut() const;
    // The check ended by its deadline: one entry saying so, unless the run was stopped.
    void LogDeadline(const char* service, std::chrono::milliseconds limit);
    void Log(ResultLogLevel level, const std::string& message);
    // Up to the check's deadline at most; ends at once when the run is stopped.
    void Pause(std::chrono::milliseconds pause) const;
    bool SendFileFrom(int fd, std::int64_t fileSize);
    bool RunUploadCheck();

    ServiceAddress m_service;
    ResultLog& m_log;
    DiagnosticTimings m_timings;
    RunStop m_ownStop;  // without a run's
    const RunStop& m_stop;
    mutable std::mutex m_socketMutex;  // m_socket and m_cut, against the deadline's watch
    int m_socket = -1;
    bool m_cut = false;
    DiagnosticProxy m_proxy;
    DiagnosticConfiguration m_configuration;
    std::string m_testFile;
    std::int64_t m_expectedFileSize = 0;
    CheckDeadline m_deadline;  // last: its watch uses the members above
};

// 8-4-4-4-12 hexadecimal digits, optionally in braces.
bool LooksLikeGuid(const std::string& text);
// Four dotted decimal numbers 0-255.
bool IsDottedIpv4(const std::string& text);
// A plain file name: no folder part, no "..", no control character, no "<".
bool IsPlainFileName(const std::string& text);

}  // namespace plenk::diag
