#pragma once
// The checks' diagnostic windows. They are shown by libqaprobe_windows.so
// (OpenCV's highgui), loaded beside this library at the first window wanted
// while an X display is there; without either nothing is shown and the
// checks measure the same.
namespace cv {
class Mat;
}

namespace qaprobe {

bool DiagnosticWindowsAvailable();
// Shows `image` in the window `name` and lets it repaint.
void ShowDiagnosticWindow(const char* name, const cv::Mat& image);
void CloseDiagnosticWindows();

}  // namespace qaprobe
