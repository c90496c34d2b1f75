#pragma once
#include "core/settings/AgentSettings.h"
#include "core/transfer/CancelToken.h"
#include "core/transfer/TransferEstimate.h"
#include "core/transfer/TransferRoute.h"
#include "core/transfer/TransferSession.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "core/webservices/WebServiceResult.h"
#include "download/accelerated/AcceleratedDownload.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/DownloadErrorReport.h"
#include "download/processing/ItemProcessor.h"
#include "download/processing/ProcessingObserver.h"
#include "download/workflow/CycleWorker.h"
#include "download/workflow/DownloadCycleView.h"
#include "download/workflow/RouteFallBack.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plenk {

using CycleClock = std::function<std::chrono::steady_clock::time_point()>;

// The routes of one transfer, owned for its length.
struct DeliveryRouteSet {
    std::unique_ptr<TransferRoute> accelerated;
    std::unique_ptr<TransferRoute> cdn;
    std::unique_ptr<TransferRoute> socket;
    DeliveryRoutes View() const { return {accelerated.get(), cdn.get(), socket.get()}; }
};
using RouteFactory = std::function<DeliveryRouteSet(const TransferSession&, CancelToken&, TransferProgressSink*)>;

// The routes of the program: accelerated, CDN and socket server.
RouteFactory MakeDeliveryRouteFactory(AcceleratedDownloadOptions acceleratedOptions);

// The ids a delivery reply names, read from its text whether or not it is a
// well-formed document; 0 (media value) or -1 (release) when absent.
struct DeliveryIds {
    int mediaValueId = 0;
    int releaseId = -1;
};
DeliveryIds ReadDeliveryIds(const std::string& reply);

// The download cycle behind the download window: checks the service for the
// next delivery, transfers it over its routes, reports the end, hands it to
// processing, and checks again, one delivery at a time, until the service
// has nothing left; then it hides the window. Workers run on threads of their
// own; the end of a check, a transfer or a processing run wakes the view,
// which calls `Tick` at once; its timer calls it too, for the timed steps and
// as a fall-back. Every view call but the wake-up happens in `Tick`'s thread.
// No toolkit: the view, the processing worker, the routes and the clock are
// handed in.
class DownloadCycle final : public ProcessingObserver, private TransferProgressSink {
public:
    static constexpr auto kTickPeriod = std::chrono::milliseconds(100);
    static constexpr auto kCheckFailedShown = std::chrono::seconds(5);
    static constexpr auto kNothingWaitingShown = std::chrono::seconds(2);
    static constexpr auto kHideDelay = std::chrono::milliseconds(500);
    static constexpr auto kAnimationStep = std::chrono::milliseconds(500);

    DownloadCycle(DownloadCycleView& view, const AgentSettings& settings, RouteFactory routes,
                  CycleClock clock = std::chrono::steady_clock::now);
    ~DownloadCycle() override;
    DownloadCycle(const DownloadCycle&) = delete;
    DownloadCycle& operator=(const DownloadCycle&) = delete;

    // The processing worker; it reports to this object as its observer.
    void SetProcessor(ItemProcessor* processor) { m_processor = processor; }
    void SetContactInfoXml(const std::string& xml) { m_contactXml = xml; }

    // Starts a check for the next delivery; false (nothing started) while a
    // check or the automatic-download request runs.
    bool StartDownloadCheck(bool silent);
    // Asks the service to queue releases for automatic download, then checks
    // silently. Counts as a running check.
    bool StartAutoDownloadCheck();
    // The Cancel button.
    void OnCancelDownloads();
    // Moves the cycle on; the view calls it when woken and every `kTickPeriod`.
    void Tick();

    // A check or the automatic-download request runs, or its notice is shown.
    bool IsChecking() const;
    // A delivery is being transferred (or the next one is about to be).
    bool IsDownloading() const { return m_downloading; }
    // A delivery is being processed, or a downloaded one waits for processing.
    bool IsProcessing() const;
    // Any of the above, or the window's closing at the end of the cycle:
    // the cycle holds deliveries or files of its own.
    bool IsRunning() const;
    bool IsWindowShown() const { return m_shown; }

    const DownloadErrorList& errorList() const { return m_errors; }
    // The items of this cycle whose transfer ended, in order.
    const std::vector<std::unique_ptr<DownloadItem>>& jobs() const { return m_jobs; }

    // ProcessingObserver, called on the processing worker's thread.
    void OnItemState(int row, int state) override;
    void SetProgressText(int row, const std::string& text) override;
    void SetProgressPos(int row, int value) override;
    void StartProcessingAnimation() override;
    void StopProcessingAnimation() override;
    void ShowDownloadCompleteBalloon(const std::string& text) override;
    void ShowWarningBalloon(const std::string& text) override;
    void OnRunEnded() override { m_view.WakeUp(); }
    // The cycle's end then ends the session as an expired one, also when a
    // check afterwards was refused for the same token.
    void OnSessionExpired() override;
    // Counted as the transfer's own refused reports are.
    void OnReportRefused() override;

private:
    enum class Step { Idle, Running, Showing };

    // TransferProgressSink, called on the transfer worker's thread.
    void ShowPercent(int percent) override;
    void ShowEstimate(const std::string& timeText, const std::string& rateText) override;

    void Post(std::function<void()> call);
    void RunPosted();
    void ShowWindow();
    void ShowWaitPopupFor(const std::string& text, std::chrono::milliseconds shown);

    void TakeHandedDeliveriesOnce();
    void CheckWorker(std::string token, std::string contact);
    void OnCheckResult();
    void OnCheckEnded();
    void OnAutoCheckResult();
    void StartDownload();
    void StartTransfer();
    void AbandonDelivery(const std::string& reply);
    void TransferWorker(DownloadItem& item, TransferSession session, std::string contact);
    // Sends the report (HandedReports.h); a refusal for an expired token is noted for the cycle.
    void ReportOutcome(const std::string& token, const std::string& contact, const OutcomeReport& report);
    void OnTransferEnded();
    bool StartProcessingThread();
    void ProcessingTick();
    void StepAnimation();
    void BeginFinishing();
    void Finish();

    DownloadCycleView& m_view;
    const AgentSettings& m_settings;
    RouteFactory m_routes;
    CycleClock m_clock;
    ItemProcessor* m_processor = nullptr;
    std::string m_contactXml;

    CycleWorker m_checkWorker{[this] { m_view.WakeUp(); }};
    CycleWorker m_autoWorker{[this] { m_view.WakeUp(); }};
    CycleWorker m_transferWorker{[this] { m_view.WakeUp(); }};
    Step m_checkStep = Step::Idle, m_autoStep = Step::Idle;
    std::chrono::steady_clock::time_point m_checkShownUntil, m_autoShownUntil;
    WebServiceResult m_checkResult = Failure;  // written by the check worker
    bool m_reportsTaken = false;               // the check worker sent kept or owed reports the service took
    bool m_checkThrew = false;
    std::string m_checkReply;
    WebServiceResult m_autoResult = Failure;  // written by the automatic-check worker

    // Flags of the cycle.
    bool m_checking = false;
    bool m_found = false;
    bool m_downloading = false;
    bool m_downloadsFinished = false;
    bool m_processingTimer = false;
    bool m_silent = false;
    bool m_tokenExpired = false;        // a check was refused: the session is superseded
    bool m_expiredMidDelivery = false;  // a delivery's step was refused: the session expired
    // Outcome reports refused for an expired token (counted by the workers),
    // and how many of them a check that worked began after: while more were
    // refused, a report was refused and no check has worked since.
    std::atomic<unsigned> m_reportRefusals{0};
    unsigned m_refusalsAnswered = 0;
    unsigned m_refusalsBeforeCheck = 0;
    bool m_abandoned = false;  // the transfer worker only reports an unusable reply
    bool m_finishing = false;
    bool m_shown = false;
    bool m_handedTaken = false;  // an earlier run's unfinished deliveries were taken
    std::chrono::steady_clock::time_point m_finishAt;

    std::string m_deliveryXml;
    std::unique_ptr<DownloadItem> m_current;
    std::string m_currentName;  // the display name, for texts posted by the transfer worker
    std::vector<std::unique_ptr<DownloadItem>> m_jobs;
    int m_rowIndex = 0;
    DownloadErrorList m_errors;

    CancelToken m_cancel;
    unsigned m_transferSerial = 0;

    bool m_animating = false;
    int m_animationPos = 0;
    int m_processingRow = -1;  // the row the processing works on; its bar moves
    std::chrono::steady_clock::time_point m_animationNext;

    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;
};

}  // namespace plenk
