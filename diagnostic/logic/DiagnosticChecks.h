#pragma once
#include "diagnostic/logic/ResultLog.h"
#include "diagnostic/logic/ServiceAddress.h"

#include <chrono>
#include <cstdint>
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
};

// The three network checks of the diagnostic: the web service, the socket
// download service and the socket upload service. They report through the
// result log and their result; nothing here touches a window.
class DiagnosticChecks final {
public:
    DiagnosticChecks(ServiceAddress service, ResultLog& log, DiagnosticTimings timings = {});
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
    void CloseConnection();
    void Log(ResultLogLevel level, const std::string& message);
    void Pause(std::chrono::milliseconds pause) const;
    bool SendFileFrom(int fd, std::int64_t fileSize);

    ServiceAddress m_service;
    ResultLog& m_log;
    DiagnosticTimings m_timings;
    DiagnosticProxy m_proxy;
    DiagnosticConfiguration m_configuration;
    std::string m_testFile;
    std::int64_t m_expectedFileSize = 0;
    int m_socket = -1;
};

// 8-4-4-4-12 hexadecimal digits, optionally in braces.
bool LooksLikeGuid(const std::string& text);
// Four dotted decimal numbers 0-255.
bool IsDottedIpv4(const std::string& text);
// A plain file name: no folder part, no "..", no control character, no "<".
bool IsPlainFileName(const std::string& text);

}  // namespace plenk::diag
