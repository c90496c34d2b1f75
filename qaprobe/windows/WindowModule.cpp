#include "qaprobe/windows/WindowModule.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

#define QAPROBE_WINDOWS_API __attribute__((visibility("default")))

namespace {

constexpr int kGap = 10;  // pixels between neighbouring windows

// Every highgui call runs on this one thread: the toolkit under highgui
// stays on the thread that made it (checks may come from any thread, one
// after the other), and the windows keep repainting between a check's updates.
class WindowThread final {
public:
    static WindowThread& Instance()
    {
        static WindowThread thread;
        return thread;
    }

    ~WindowThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void Show(const char* name, const cv::Mat& image) { Hand({name, &image}); }
    void CloseAll() { Hand({{}, nullptr}); }

private:
    struct Request {
        std::string name;
        const cv::Mat* image;  // null: close every window
    };

    WindowThread() : m_thread([this] { Run(); }) {}

    // One request at a time; the caller waits until it is done, so the image
    // stays the caller's and the window is up when the check goes on.
    void Hand(Request request)
    {
        std::lock_guard callers(m_callerMutex);
        std::unique_lock lock(m_mutex);
        m_request = &request;
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return m_request == nullptr || m_stop; });
    }

    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_request || m_stop; });
            if (m_request) {
                Do(*m_request);
                m_request = nullptr;
                m_wake.notify_all();
            } else if (!m_open.empty()) {
                cv::waitKey(1);  // repaint between updates
            }
        }
        if (!m_open.empty()) cv::destroyAllWindows();
    }

    void Do(const Request& request)
    {
        if (!request.image) {
            if (!m_open.empty()) cv::destroyAllWindows();
            m_open.clear();
            m_nextX = 0;
            cv::waitKey(1);
            return;
        }
        bool known = false;
        for (const std::string& name : m_open) known = known || name == request.name;
        if (!known) {
            // Side by side, so that the windows of one check do not cover each other.
            cv::namedWindow(request.name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
            cv::moveWindow(request.name, m_nextX, 0);
            m_nextX += request.image->cols + kGap;
            m_open.push_back(request.name);
        }
        cv::imshow(request.name, *request.image);
        cv::waitKey(1);
    }

    std::mutex m_callerMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Request* m_request = nullptr;
    bool m_stop = false;
    std::vector<std::string> m_open;
    int m_nextX = 0;
    std::thread m_thread;
};

}  // namespace

extern "C" {

QAPROBE_WINDOWS_API bool QAProbeWindowsReady()
{
    // highgui's toolkit here speaks X11 only: another platform asked for
    // (a Wayland-only session) would end the process instead of showing.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) {
        const std::string name = platform;
        if (name.find("xcb") == std::string::npos && name != "offscreen" && name != "minimal") return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

QAPROBE_WINDOWS_API void QAProbeShowWindow(const char* name, const cv::Mat* image)
{
    if (name && image && !image->empty()) WindowThread::Instance().Show(name, *image);
}

QAPROBE_WINDOWS_API void QAProbeCloseWindows() { WindowThread::Instance().CloseAll(); }

}  // extern "C"
