#pragma once
#include "tests/support/HangGuard.h"

#include <chrono>
#include <functional>
#include <thread>

namespace plenk::test {

// Asks `condition` every 10 ms until it holds or `limit` passed; whether it
// held. For waits on another thread where no event loop runs.
inline bool PollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(kHangGuardMs))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace plenk::test
