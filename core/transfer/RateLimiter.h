#pragma once
#include <chrono>
#include <cstddef>

namespace plenk {

// A token bucket that holds a transfer to `bytesPerSecond` on average. A read
// may take what it asks for as soon as the bucket is not empty; the bytes
// it really got are then taken out, so small reads never starve and the long
// rate stays on the limit.
class RateLimiter final {
public:
    explicit RateLimiter(std::size_t bytesPerSecond);

    // Blocks until a read may run; returns how many bytes it may ask for.
    std::size_t WaitForAllowance();
    // The same without waiting: 0 while the bucket is empty.
    std::size_t AllowanceNow();
    // Takes the bytes that a read really got out of the bucket.
    void Consume(std::size_t bytes);

    std::size_t readSize() const { return m_readSize; }

private:
    void Refill();

    double m_rate;
    double m_tokens = 0;
    double m_capacity;
    std::size_t m_readSize;
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace plenk
