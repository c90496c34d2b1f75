#pragma once
// The checks' diagnostic windows, over OpenCV's highgui when the library was
// built with it and a display is there; otherwise nothing is shown.
#include "qaprobe/Export.h"

namespace cv {
class Mat;
}

namespace qaprobe {

QAPROBE_API bool DiagnosticWindowsAvailable();
// Shows `image` in the window `name` and lets it repaint (1 ms).
QAPROBE_API void ShowDiagnosticWindow(const char* name, const cv::Mat& image);
QAPROBE_API void CloseDiagnosticWindows();

}  // namespace qaprobe
