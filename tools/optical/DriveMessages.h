#pragma once
// The drive client's message boxes: windows fill this with ShowPlenkMessageBox,
// so the client itself stays free of the toolkit.
#include <string>

namespace plenk {

class DriveMessages {
public:
    virtual ~DriveMessages() = default;
    // True when the box ended with OK.
    virtual bool Show(const std::string& text, int buttonSet, int iconKind) = 0;
};

}  // namespace plenk
