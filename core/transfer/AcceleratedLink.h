#pragma once
#include "core/transfer/RateLimiter.h"
#include "platform/ssh/SftpTransfer.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the accelerated download and the accelerated upload share: where the
// transfer host's key must be listed, and how the target rate holds a job.
namespace plenk {

struct AcceleratedKnownHosts {
    std::string programFile;  // <home>/data/config/known_hosts
    std::string userFile;     // ~/.ssh/known_hosts (empty without a home)
};

AcceleratedKnownHosts AcceleratedKnownHostsOf(const std::string& homeFolder);

// A target rate in kilobits per second as bytes per second; 0 (no cap) for 0 or less.
std::int64_t AcceleratedBytesPerSecond(int kilobitsPerSecond);

// The target rate as a cap on one SFTP job, through the token bucket of the socket routes.
class RatePacer final : public platform::ssh::TransferPacer {
public:
    explicit RatePacer(std::size_t bytesPerSecond) : m_limiter(bytesPerSecond) {}
    std::size_t WaitForAllowance() override { return m_limiter.WaitForAllowance(); }
    std::size_t AllowanceNow() override { return m_limiter.AllowanceNow(); }
    void Consume(std::size_t bytes) override { m_limiter.Consume(bytes); }

private:
    RateLimiter m_limiter;
};

}  // namespace plenk
