#pragma once
#include <string>
#include <vector>

namespace plenk::test {

// Points the logging entry points at an in-memory list for the life of the
// object, so tests read exactly the lines the code wrote.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL|message|location" for every line so far.
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
    void clear();
};

}  // namespace plenk::test
