/*
 * Runs the Python test service as a child process and steers it over HTTP. The constructor learns
 * the ports from a file the script writes; after that, the methods send JSON to paths under
 * /__control or read the recorded requests back from there. All of these go through Exchange,
 * which opens a fresh curl handle for each call and reports a failed transfer as status -1. The
 * scripted replies, faults and recordings live in the service, and this object keeps just the pid
 * and three ports.
 */
#include "tests/support/LocalService.h"

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plenk::test {
namespace {

// Curl may call this several times for one body, so it appends. Returning any count other than the
// bytes received would make curl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A null postBody makes a GET, and a non-null one a POST even when the string is empty. After a
// failed transfer the returned text may be empty or cut short, so only the status tells the two
// cases apart.
std::string Exchange(const std::string& url, const std::string* postBody, long* status)
{
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Keeps the loopback requests away from a proxy named in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (postBody) {
        // Curl keeps this pointer without copying the bytes, so the body must outlive
        // curl_easy_perform. The explicit size lets a body contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    // A response code can already be known when a transfer breaks off, for example 200 with half a
    // body; -1 keeps that from passing as success.
    if (status) *status = rc == CURLE_OK ? code : -1;
    return reply;
}

}  // namespace

std::string HttpGet(const std::string& url, long* status) { return Exchange(url, nullptr, status); }

std::string HttpPost(const std::string& url, const std::string& body, long* status)
{
    return Exchange(url, &body, status);
}

LocalService::LocalService(const std::string& dataDir)
{
    // A folder of its own: a file named after the pid could be one left by an
    // earlier process with the same (reused) pid, naming that one's ports.
    const TempDir portFolder;
    const std::string portFile = portFolder / "service.port";
    std::string script = std::string(PLENK_SOURCE_DIR) + "/tests/service/plenk_service.py";
    std::vector<std::string> args = {"python3", script, "--port-file", portFile};
    // Without a folder the option is left out altogether, so the script falls back on its own
    // behaviour.
    if (!dataDir.empty()) {
        args.push_back("--data");
        args.push_back(dataDir);
    }
    m_pid = SpawnTiedToTest(args);
    if (m_pid <= 0) throw std::runtime_error("cannot start the local service");

    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);  // python starts slowly on a loaded machine
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ReadFile(portFile);
        // Empty text means the script has not written its ports yet, so the loop sleeps 20 ms and
        // looks again.
        if (!text.empty()) {
            std::istringstream lines(text);
            // The order is fixed by the script: "8001 8002 8003" gives port 8001, download port
            // 8002 and upload port 8003.
            lines >> m_port >> m_downloadPort >> m_uploadPort;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Port 0 covers both a deadline that passed and a file that does not begin with a number.
    if (m_port == 0) throw std::runtime_error("the local service did not start");
}

LocalService::~LocalService()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Waiting reaps the child, so its ports are no longer held by it once the destructor
        // returns.
        waitpid(m_pid, &status, 0);
    }
}

void LocalService::setReply(const std::string& operation, const std::string& body, int status, bool envelope, int times,
                            double delaySeconds)
{
    nlohmann::json reply = {
        {"operation", operation}, {"body", body}, {"status", status}, {"envelope", envelope}, {"delay", delaySeconds}};
    // The key is sent for a positive count alone; leaving it out is how a reply is scripted
    // without a limit.
    if (times > 0) reply["times"] = times;
    long code = 0;
    HttpPost(baseUrl() + "/__control/reply", reply.dump(), &code);
    // Both a refusal by the service and a failed transfer (-1) end here, so a test does not go on
    // with a script that was not taken.
    if (code != 200) throw std::runtime_error("cannot script the local service");
}

void LocalService::reset() { HttpPost(baseUrl() + "/__control/reset", ""); }

void LocalService::forgetReplies(const std::string& operation)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/unscript", nlohmann::json{{"operation", operation}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot script the local service");
}

// With times 1 the script covers a single request. The hold lasts on the service's side, so this
// call returns without waiting for releaseHeld.
void LocalService::holdReply(const std::string& operation, const std::string& body)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/reply",
             nlohmann::json{{"operation", operation}, {"body", body}, {"envelope", true}, {"times", 1}, {"hold", true}}
                 .dump(),
             &code);
    if (code != 200) throw std::runtime_error("cannot script the local service");
}

void LocalService::releaseHeld(const std::string& operation)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/release", nlohmann::json{{"operation", operation}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot release the held reply");
}

void LocalService::expireToken(const std::string& agentToken)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/expire", nlohmann::json{{"token", agentToken}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot expire the token");
}

// Posts to the same path as expireToken; the key in the object, "operation" or "token", selects
// what expires.
void LocalService::expireTokenAt(const std::string& operation)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/expire", nlohmann::json{{"operation", operation}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot expire the token");
}

// Relies on the default of one time in scriptFault; a larger count would refuse later requests
// too.
void LocalService::refuseOnceForAnExpiredToken(const std::string& operation)
{
    scriptFault(operation, "token_expired");
}

void LocalService::scriptFault(const std::string& operation, const std::string& fault, int times,
                               const std::string& message)
{
    nlohmann::json reply = {{"operation", operation}, {"fault", fault}, {"times", times}};
    if (!message.empty()) reply["message"] = message;
    long code = 0;
    HttpPost(baseUrl() + "/__control/reply", reply.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot script the local service");
}

// The port is asked for on each call and not stored. If the service cannot be reached, the empty
// body makes the JSON parser throw.
int LocalService::awardPort() const
{
    return nlohmann::json::parse(HttpGet(baseUrl() + "/__control/ports"))["award_upload"].get<int>();
}

int LocalService::awardNonProcessPort() const
{
    return nlohmann::json::parse(HttpGet(baseUrl() + "/__control/ports"))["award_nonprocess"].get<int>();
}

// The object is forwarded unchanged, as in the other fault setters, so its keys must be the ones
// the service knows.
void LocalService::setAwardFaults(const nlohmann::json& faults)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/award", faults.dump(), &code);
    if (code != 200) throw std::runtime_error("award faults not set");
}

void LocalService::setUploadFaults(const nlohmann::json& faults)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/upload", faults.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot set the chunked upload's faults");
}

void LocalService::dropReply(const std::string& operation, int times)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/reply",
             nlohmann::json{{"operation", operation}, {"drop", true}, {"times", times}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot drop a reply");
}

void LocalService::holdAnswer(int nth, double seconds, bool drop)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/hold", nlohmann::json{{"nth", nth}, {"seconds", seconds}, {"drop", drop}}.dump(),
             &code);
    if (code != 200) throw std::runtime_error("cannot hold an answer");
}

void LocalService::setSocketUploadFaults(const nlohmann::json& faults)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/socket_upload", faults.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot set the upload socket server's faults");
}

void LocalService::setSocketFaults(const nlohmann::json& faults)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/socket", faults.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot set the socket server's faults");
}

void LocalService::setDeliveries(const std::vector<std::string>& deliveries, bool untilAnOutcome)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/deliveries",
             nlohmann::json{{"deliveries", deliveries}, {"until_outcome", untilAnOutcome}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot load the queue of deliveries");
}

// Uses the same path as setDeliveries, but "until_outcome" carries the string "completed" in place
// of a boolean.
void LocalService::setDeliveriesUntilCompleted(const std::vector<std::string>& deliveries)
{
    long code = 0;
    HttpPost(baseUrl() + "/__control/deliveries",
             nlohmann::json{{"deliveries", deliveries}, {"until_outcome", "completed"}}.dump(), &code);
    if (code != 200) throw std::runtime_error("cannot load the queue of deliveries");
}

// There is no polling here: one request stays open while the service waits. Exchange gives up
// after 30 seconds, which also ends in the throw; the body is added to the message to show what
// the service reported.
void LocalService::waitUntilQuiet() const
{
    long code = 0;
    const std::string open = HttpGet(baseUrl() + "/__control/quiet", &code);
    if (code != 200) throw std::runtime_error("the local service never came quiet: " + open);
}

nlohmann::json LocalService::requests() const
{
    return nlohmann::json::parse(HttpGet(baseUrl() + "/__control/requests"));
}

// Entries whose operation is not a string, such as null, are passed over. The lookup is on a const
// object, so the key itself must be present in each entry.
nlohmann::json LocalService::requestsOf(const std::string& operation) const
{
    nlohmann::json all = requests();
    nlohmann::json matching = nlohmann::json::array();
    for (const auto& r : all)
        if (r["operation"].is_string() && r["operation"] == operation) matching.push_back(r);
    return matching;
}

nlohmann::json LocalService::requestsTo(const std::string& path) const
{
    nlohmann::json all = requests();
    nlohmann::json matching = nlohmann::json::array();
    // An entry without a path counts as having an empty one, so it matches only an empty argument.
    for (const auto& r : all)
        if (r.value("path", std::string()) == path) matching.push_back(r);
    return matching;
}

}  // namespace plenk::test
