#pragma once
#include "core/transfer/TransferEstimate.h"
#include "tests/support/ProgressRate.h"

#include <mutex>
#include <string>
#include <vector>

namespace plenk::test {

// Keeps what a transfer showed. Routes report from their worker threads;
// read the lists once the transfer ended.
class ProgressRecorder : public TransferProgressSink {
public:
    void ShowPercent(int percent) override
    {
        std::lock_guard lock(mutex);
        percents.push_back(percent);
        timeline.Add(percent);
    }
    void ShowEstimate(const std::string&, const std::string& rate) override
    {
        std::lock_guard lock(mutex);
        rates.push_back(rate);
    }

    std::mutex mutex;
    std::vector<int> percents;
    std::vector<std::string> rates;
    ProgressTimeline timeline;  // when each percent came in
};

}  // namespace plenk::test
