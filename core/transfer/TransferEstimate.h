#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace plenk {

// What a transfer shows while it runs; every route reports through this.
// Called from the transfer's worker thread: a window re-posts to its own thread.
class TransferProgressSink {
public:
    virtual ~TransferProgressSink() = default;
    // The percent grew ("%d%% Complete" on the bar, "Downloaded %d%% of %s" in the tray).
    virtual void ShowPercent(int percent) = 0;
    // "Estimated Time Remaining: hh:mm:ss" and "Transfer Rate: %d KB/s".
    virtual void ShowEstimate(const std::string& timeText, const std::string& rateText) = 0;
};

struct TransferEstimateTexts {
    std::string timeText;
    std::string rateText;
};

// The remaining time and rate after `delta` bytes in `seconds`, with
// `received` of `total` bytes in. A zero time or rate never divides.
TransferEstimateTexts ComputeTransferEstimate(std::int64_t delta, std::int64_t received, std::int64_t total,
                                              int seconds);

// Whole percent of `received` in `total`; 100 for an empty file.
int TransferPercent(std::int64_t received, std::int64_t total);

// Feeds a sink as bytes arrive: the percent whenever it grows, and with it
// the estimate, at most once per `interval`.
class TransferProgressMeter final {
public:
    TransferProgressMeter(TransferProgressSink* sink, std::int64_t total, std::int64_t received,
                          std::chrono::seconds interval);
    // `bytes` more arrived; `received` is the new total held.
    void Add(std::int64_t bytes, std::int64_t received);

private:
    TransferProgressSink* m_sink;
    std::int64_t m_total;
    int m_shownPercent;
    std::int64_t m_sinceEstimate = 0;
    std::chrono::steady_clock::time_point m_lastEstimate = std::chrono::steady_clock::now();
    std::chrono::seconds m_interval;
};

// A route's first display (the percent already held, no estimate yet) and
// its last one after success (the estimate cleared).
void ShowTransferStart(TransferProgressSink* sink, std::int64_t received, std::int64_t total);
void ShowTransferDone(TransferProgressSink* sink);

// The tray's tooltip during a download.
std::string DownloadTrayText(int percent, const std::string& displayName, bool isCaption);

inline const char* const kNoEstimateText = "Estimated Time Remaining: 00:00:00";
inline const char* const kNoRateText = "Transfer Rate: 0 KB/s";

}  // namespace plenk
