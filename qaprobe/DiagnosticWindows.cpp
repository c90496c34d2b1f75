#include "qaprobe/DiagnosticWindows.h"

#include <atomic>
#include <cstdlib>

#ifdef QAPROBE_HIGHGUI
#include <opencv2/highgui.hpp>
#endif

namespace qaprobe {

#ifdef QAPROBE_HIGHGUI
namespace {
std::atomic<bool> g_windowShown{false};
}  // namespace
#endif

bool DiagnosticWindowsAvailable()
{
#ifdef QAPROBE_HIGHGUI
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
#endif
    return false;
}

void ShowDiagnosticWindow(const char* name, const cv::Mat& image)
{
#ifdef QAPROBE_HIGHGUI
    if (!DiagnosticWindowsAvailable()) return;
    cv::imshow(name, image);
    cv::waitKey(1);
    g_windowShown = true;
#else
    (void)name;
    (void)image;
#endif
}

void CloseDiagnosticWindows()
{
#ifdef QAPROBE_HIGHGUI
    if (g_windowShown.exchange(false)) cv::destroyAllWindows();
#endif
}

}  // namespace qaprobe
