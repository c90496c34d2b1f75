/*
 * Turns byte counts into the percent, time and rate texts of a transfer. A route shows its start,
 * passes each arrival to a TransferProgressMeter, and clears the estimate when done. The meter is
 * silent until the whole percent grows, and the estimate can only follow such a step, so a stalled
 * transfer keeps its last texts. A null sink is accepted throughout and shows nothing.
 */
#include "core/transfer/TransferEstimate.h"

#include <cmath>
#include <cstdio>

namespace plenk {
namespace {

std::string TwoDigits(long value)
{
    // Zero and negative values both give "00"; a value of 100 or more is not cut, so long
    // estimates show three or more hour digits.
    if (value <= 0) return "00";
    char buf[24];
    std::snprintf(buf, sizeof buf, value < 10 ? "0%ld" : "%ld", value);
    return buf;
}

}  // namespace

TransferEstimateTexts ComputeTransferEstimate(std::int64_t delta, std::int64_t received, std::int64_t total,
                                              int seconds)
{
    // Kilobytes per second: 1,048,576 bytes in 4 seconds is 256. With 23,040 KB left that makes 90
    // seconds, shown as "00:01:30".
    double rate = seconds > 0 ? static_cast<double>(delta) / 1024.0 / seconds : 0.0;
    double remaining = rate > 0 ? static_cast<double>(total - received) / 1024.0 / rate : 0.0;

    std::string time;
    if (remaining >= 3600) {
        // Each fraction is carried down to the next unit and the rest cut off: 5,400 seconds is
        // 1.5 hours, the half gives 30 minutes, and the text is "01:30:00".
        double hours = remaining / 3600;
        double minutes = (hours - std::floor(hours)) * 60;
        double secs = (minutes - std::floor(minutes)) * 60;
        time = TwoDigits(static_cast<long>(hours)) + ":" + TwoDigits(static_cast<long>(minutes)) + ":" +
               TwoDigits(static_cast<long>(secs));
    } else if (remaining >= 60) {
        double minutes = remaining / 60;
        double secs = (minutes - std::floor(minutes)) * 60;
        time = "00:" + TwoDigits(static_cast<long>(minutes)) + ":" + TwoDigits(static_cast<long>(secs));
    } else {
        time = "00:00:" + TwoDigits(static_cast<long>(remaining));
    }
    return {"Estimated Time Remaining: " + time, "Transfer Rate: " + std::to_string(static_cast<long>(rate)) + " KB/s"};
}

int TransferPercent(std::int64_t received, std::int64_t total)
{
    // An unknown size of -1 lands here too. A meter built with it starts at 100 and so never
    // reports a step.
    if (total <= 0) return 100;
    return static_cast<int>(received * 100 / total);
}

TransferProgressMeter::TransferProgressMeter(TransferProgressSink* sink, std::int64_t total, std::int64_t received,
                                             std::chrono::seconds interval)
    : m_sink(sink), m_total(total), m_shownPercent(TransferPercent(received, total)), m_interval(interval)
{
}

void TransferProgressMeter::Add(std::int64_t bytes, std::int64_t received)
{
    // Counted before the early returns, so bytes that bring no new percent still enter the next
    // rate.
    m_sinceEstimate += bytes;
    int percent = TransferPercent(received, m_total);
    if (!m_sink || percent <= m_shownPercent) return;
    m_shownPercent = percent;
    m_sink->ShowPercent(percent);
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastEstimate < m_interval) return;
    // Whole seconds, rounded down: 2.9 seconds count as 2, which makes the rate slightly high. An
    // interval below one second can give 0, which shows as a rate of 0.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_lastEstimate).count();
    auto texts = ComputeTransferEstimate(m_sinceEstimate, received, m_total, static_cast<int>(seconds));
    m_sink->ShowEstimate(texts.timeText, texts.rateText);
    // Both restart together, so the next rate covers only the stretch since this estimate and not
    // the whole transfer.
    m_sinceEstimate = 0;
    m_lastEstimate = now;
}

void ShowTransferStart(TransferProgressSink* sink, std::int64_t received, std::int64_t total)
{
    if (!sink) return;
    sink->ShowPercent(TransferPercent(received, total));
    sink->ShowEstimate(kNoEstimateText, kNoRateText);
}

void ShowTransferDone(TransferProgressSink* sink)
{
    if (sink) sink->ShowEstimate(kNoEstimateText, kNoRateText);
}

std::string DownloadTrayText(int percent, const std::string& displayName, bool isCaption)
{
    return "Downloaded " + std::to_string(percent) + "% of " + displayName + (isCaption ? ".scc" : "");
}

}  // namespace plenk
