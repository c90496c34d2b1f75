#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qelmp3 {

// One checker per handle: the last check's error code and its message.
class MP3Checker final {
public:
    // Runs the check; returns the call's status and sets `valid`.
    std::int32_t Check(const char* path, std::int32_t& valid);
    void ClearError();
    void SetLastError(std::int32_t code) { m_lastError = code; }
    std::int32_t lastError() const { return m_lastError; }
    // The message of the last error (from the table while no other text is set).
    char* Message();

private:
    std::int32_t Validate(std::FILE* file, std::int32_t& valid);
    std::int32_t SystemError(std::int32_t result, int error);

    std::int32_t m_lastError = 0;
    char m_message[4096] = {};
    std::vector<std::uint8_t> m_work;
};

}  // namespace qelmp3
