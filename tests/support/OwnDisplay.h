#pragma once
// An X server of a test's own (Xvfb), and what is shown on it.
#include "tests/support/TempDir.h"

#include <string>

namespace plenk::test {

// An Xvfb of the test's own for the life of the object (and never longer
// than the test program); `display` is ":N", empty when it did not start.
class OwnDisplay final {
public:
    explicit OwnDisplay(const TempDir& dir);
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    std::string display;

private:
    int m_pid = -1;
};

// The X window of that title that is shown (viewable) on `display`, as a
// decimal id; empty when none is.
std::string ShownWindow(const std::string& display, const std::string& title);

}  // namespace plenk::test
