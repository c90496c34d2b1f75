/*
 * A token bucket kept in bytes: passing time adds tokens up to the capacity, a read may start
 * while the balance is above zero, and Consume then subtracts what it got. The balance may go
 * negative, and that debt is what delays the next read, so a caller has to report its reads
 * through Consume.
 */
#include "core/transfer/RateLimiter.h"

#include <algorithm>
#include <thread>

namespace plenk {

RateLimiter::RateLimiter(std::size_t bytesPerSecond)
    : m_rate(static_cast<double>(std::max<std::size_t>(bytesPerSecond, 1))),
      // A quarter second's worth per read keeps the rate steady within a few
      // percent even over short transfers.
      m_capacity(std::max(m_rate / 4, 1024.0)),
      m_readSize(static_cast<std::size_t>(std::min(m_capacity, m_rate))),
      m_last(std::chrono::steady_clock::now())
{
    m_readSize = std::max<std::size_t>(m_readSize, 1);
}

void RateLimiter::Refill()
{
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - m_last).count();
    m_last = now;
    m_tokens = std::min(m_capacity, m_tokens + elapsed * m_rate);
}

std::size_t RateLimiter::WaitForAllowance()
{
    if (AllowanceNow() == 0) {
        // Sleeps until the balance is back at one token: a debt of 5,000 at 10,000 bytes a second
        // waits 5,001 / 10,000, about half a second.
        double wait = (1.0 - m_tokens) / m_rate;
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        Refill();
    }
    return m_readSize;
}

std::size_t RateLimiter::AllowanceNow()
{
    Refill();
    return m_tokens > 0 ? m_readSize : 0;
}

void RateLimiter::Consume(std::size_t bytes) { m_tokens -= static_cast<double>(bytes); }

}  // namespace plenk
