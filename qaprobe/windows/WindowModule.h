#pragma once
// The entry points of libqaprobe_windows.so, the module that shows the
// checks' diagnostic windows over OpenCV's highgui. libqaprobe loads it with
// dlopen only when a check wants windows, so the window toolkit highgui
// brings along never enters a process that shows none.
namespace cv {
class Mat;
}

extern "C" {
// True when an X display answers: the windows can be shown.
bool QAProbeWindowsReady();
// Shows `image` in the window `name` (made on first use) and returns once it
// is on the screen.
void QAProbeShowWindow(const char* name, const cv::Mat* image);
// Closes every window the module made.
void QAProbeCloseWindows();
}
