/*
 * Lets a DeliveryProcessor run in a benchmark that has no window to update: the overrides have
 * empty bodies and keep no state, so one instance can serve many runs.
 */
#pragma once
#include "download/processing/ProcessingObserver.h"

namespace plenk::bench {

// Processing run outside a window: its progress goes nowhere.
class QuietObserver final : public ProcessingObserver {
public:
    void OnItemState(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void SetProgressPos(int, int) override {}
    void StartProcessingAnimation() override {}
    void StopProcessingAnimation() override {}
    void ShowDownloadCompleteBalloon(const std::string&) override {}
    void ShowWarningBalloon(const std::string&) override {}
};

}  // namespace plenk::bench
