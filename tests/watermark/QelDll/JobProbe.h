#pragma once
// A host of the watermark library for tests: a message sink that records
// every message of a job, and helpers that make audio with sox and lame.
#include "tests/support/TempDir.h"
#include "watermark/QelDll/QelDll.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plenk::test {

struct JobMessage {
    std::uint32_t message;
    std::uint32_t wParam;
};

class JobProbe final {
public:
    JobProbe();
    ~JobProbe();  // fnQel_UnInit
    JobProbe(const JobProbe&) = delete;
    JobProbe& operator=(const JobProbe&) = delete;

    // Runs on the worker inside each message, before it is recorded.
    std::function<void(const JobMessage&)> onMessage;

    // Waits for the end message (FINISHED or ERROR); false after 10 minutes.
    bool WaitForEnd();
    std::vector<JobMessage> Messages();
    // The end message; 0 when none arrived.
    JobMessage End();

    // Set-up and one whole job: payload, codec, run, wait.
    JobMessage Embed(const std::string& in, const std::string& out, int kind = QEL_KIND_WAV, int rate = 44100,
                     int channels = 2, const char* payload = nullptr);
    // The detected text, or "" when no mark was found; the end in `end`.
    std::string Detect(const std::string& in, int kind = QEL_KIND_WAV, int rate = 44100, int channels = 2,
                       JobMessage* end = nullptr);

    QelWindowHandle handle() const { return m_handle; }
    void Reset();

private:
    static void Sink(void* context, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);

    QelWindowHandle m_handle = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<JobMessage> m_messages;
    bool m_ended = false;
};

inline const char* const kPayload = "5EC0FFEE0123456789ABCDEFDEADBEEF";

std::string Quote(const std::string& path);
// Runs sox -R with the arguments; fails the test when it fails.
void Sox(const std::string& arguments);
// Pink noise WAV of the given length (sox), 16-bit stereo 44.1 kHz by default.
std::string MakeNoiseWav(const TempDir& dir, const std::string& name, double seconds,
                         const std::string& format = "-r 44100 -c 2 -b 16");
// soxi -r -c -b -s of a file, one line.
std::string SoxInfo(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace plenk::test
