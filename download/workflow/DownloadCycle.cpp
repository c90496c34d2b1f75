#include "download/workflow/DownloadCycle.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/SupportContacts.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "core/webservices/WebServicesDownload.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/HandedReports.h"
#include "download/transfer/CdnDownload.h"
#include "download/transfer/SocketDownload.h"

#include <cstdio>
#include <cstring>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
constexpr const char* kCheckingText = "Please Wait\nChecking for available downloads...";
constexpr const char* kNothingWaitingText = "There are no files in your download bin!";
constexpr const char* kProcessingPendingText = "You cannot cancel files that are currently being processed!";
constexpr const char* kCancelQuestion = "Are you sure you want to cancel downloading track(s)?";

bool IsBlank(char c) { return c && std::strchr(" \t\n\v\f\r", c); }

// The number of the first "<element>" that holds only an optional minus and
// one to nine digits between optional blanks; `missing` when none does. A
// plain scan: the reply comes from the network and may be of any size.
int ReadInteger(const std::string& reply, const char* element, int missing)
{
    const std::string open = std::string("<") + element + ">", close = std::string("</") + element + ">";
    for (size_t at = reply.find(open); at != std::string::npos; at = reply.find(open, at + 1)) {
        size_t i = at + open.size();
        while (i < reply.size() && IsBlank(reply[i])) ++i;
        const size_t number = i;
        if (i < reply.size() && reply[i] == '-') ++i;
        const size_t digits = i;
        while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9') ++i;
        if (i == digits || i - digits > 9) continue;
        const size_t end = i;
        while (i < reply.size() && IsBlank(reply[i])) ++i;
        if (reply.compare(i, close.size(), close) == 0) return std::stoi(reply.substr(number, end - number));
    }
    return missing;
}

}  // namespace

RouteFactory MakeDeliveryRouteFactory(AcceleratedDownloadOptions acceleratedOptions)
{
    return [acceleratedOptions](const TransferSession& session, CancelToken& cancel, TransferProgressSink* progress) {
        DeliveryRouteSet routes;
        routes.accelerated = std::make_unique<AcceleratedDownload>(session, cancel, acceleratedOptions, progress);
        routes.cdn = std::make_unique<CdnDownload>(session, cancel, progress);
        routes.socket = std::make_unique<SocketDownload>(session, cancel, progress);
        return routes;
    };
}

DeliveryIds ReadDeliveryIds(const std::string& reply)
{
    return {ReadInteger(reply, "MediaValueID", 0), ReadInteger(reply, "ReleaseID", -1)};
}

namespace {

// The service offers a delivery until it hears how it ended: one that still
// owes a report (refused, or its processing not ended) is never downloaded
// a second time, so the service never hears two outcomes of it, the later
// one first. What it owes goes out at the next check, paced by the polling.
bool OfferOwesReport(const std::string& homeFolder, const std::string& reply)
{
    const int mediaValueId = ReadDeliveryIds(reply).mediaValueId;
    std::string owed;
    if (!DeliveryOwesReport(homeFolder, mediaValueId, &owed)) return false;
    WriteLogInfo("CDLGDOWNLOAD: The delivery " + std::to_string(mediaValueId) + " offered again is not downloaded: " +
                     owed + ", sent again at the next check",
                 PLENK_LOCATION(kUnit));
    return true;
}

}  // namespace

DownloadCycle::DownloadCycle(DownloadCycleView& view, const AgentSettings& settings, RouteFactory routes,
                             CycleClock clock)
    : m_view(view), m_settings(settings), m_routes(std::move(routes)), m_clock(std::move(clock))
{
}

DownloadCycle::~DownloadCycle()
{
    // A running transfer ends at its next read; the others end with their call.
    m_cancel.Request();
    m_checkWorker.Join();
    m_autoWorker.Join();
    m_transferWorker.Join();
}

bool DownloadCycle::IsChecking() const { return m_checking || m_checkStep != Step::Idle || m_autoStep != Step::Idle; }

bool DownloadCycle::IsProcessing() const
{
    if (m_processor && m_processor->Running()) return true;
    for (const auto& job : m_jobs)
        if (job->state == kItemDownloaded || job->state == kItemProcessing) return true;
    return false;
}

bool DownloadCycle::IsRunning() const
{
    return IsChecking() || m_downloading || m_transferWorker.Active() || IsProcessing() || m_processingTimer ||
           m_finishing;
}

// --- Posting from the workers ---------------------------------------------

void DownloadCycle::Post(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(m_postedMutex);
    m_posted.push_back(std::move(call));
}

void DownloadCycle::RunPosted()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        calls.swap(m_posted);
    }
    for (auto& call : calls) call();
}

void DownloadCycle::ShowPercent(int percent)
{
    Post([this, percent] {
        m_view.SetBar(percent);
        m_view.SetTrayTooltip(DownloadTrayText(percent, m_currentName, false));
    });
}

void DownloadCycle::ShowEstimate(const std::string& timeText, const std::string& rateText)
{
    Post([this, timeText, rateText] { m_view.SetEstimate(timeText, rateText); });
}

void DownloadCycle::OnItemState(int, int) {}  // the item holds its state; it is read once the worker ended

void DownloadCycle::SetProgressText(int row, const std::string& text)
{
    Post([this, row, text] { m_view.SetRowText(row, text); });
}

void DownloadCycle::SetProgressPos(int row, int value)
{
    Post([this, row, value] { m_view.SetRowBar(row, value); });
}

void DownloadCycle::StartProcessingAnimation()
{
    Post([this] {
        m_animating = true;
        m_animationNext = m_clock() + kAnimationStep;
    });
}

void DownloadCycle::StopProcessingAnimation()
{
    Post([this] {
        m_animating = false;
        m_animationPos = 0;
        if (m_processingRow >= 0) m_view.SetRowBar(m_processingRow, 0);
    });
}

void DownloadCycle::OnSessionExpired()
{
    Post([this] { m_expiredMidDelivery = true; });
}

void DownloadCycle::ShowDownloadCompleteBalloon(const std::string& text)
{
    Post([this, text] { m_view.ShowBalloon(text); });
}

void DownloadCycle::ShowWarningBalloon(const std::string& text)
{
    Post([this, text] { m_view.ShowWarningBalloon(text); });
}

// --- Starting --------------------------------------------------------------

void DownloadCycle::ShowWindow()
{
    m_view.ShowWindow();
    m_shown = true;
}

void DownloadCycle::ShowWaitPopupFor(const std::string& text, std::chrono::milliseconds shown)
{
    m_view.ShowWaitPopup(text);
    m_checkShownUntil = m_clock() + shown;
}

bool DownloadCycle::StartDownloadCheck(bool silent)
{
    // One check at a time: the automatic-download request counts as one.
    if (m_checkStep != Step::Idle || m_autoStep != Step::Idle || m_finishing) return false;
    TakeHandedDeliveriesOnce();
    m_silent = silent;
    m_checking = true;
    if (!silent) m_view.ShowWaitPopup(kCheckingText);
    m_checkStep = Step::Running;
    m_refusalsBeforeCheck = m_reportRefusals;
    m_checkWorker.Start(
        [this, token = m_settings.agent_token, contact = m_contactXml] { CheckWorker(token, contact); });
    return true;
}

// The deliveries an earlier run handed to processing and never finished are
// processed first (or reported failed by the processing), before anything new.
void DownloadCycle::TakeHandedDeliveriesOnce()
{
    if (m_handedTaken) return;
    m_handedTaken = true;
    for (std::unique_ptr<DownloadItem>& item : TakeHandedDeliveries(m_settings)) {
        const int row = m_view.InsertRow(m_rowIndex++, item->display_name);
        if (row >= 0) m_view.SetRowText(row, "Queued ...");
        m_jobs.push_back(std::move(item));
        m_processingTimer = true;
    }
}

void DownloadCycle::CheckWorker(std::string token, std::string contact)
{
    m_checkThrew = false;
    m_reportsTaken = false;
    try {
        // Outcome reports refused for an expired token, and those the records
        // of deliveries still owe, go first, with this check's token: the
        // service offers a delivery again until it hears how it ended.
        std::size_t taken = 0;
        OutcomeReports().SendKept(token, contact, &taken);
        m_reportsTaken = taken + SendOwedHandedReports(m_settings.home_folder, token, contact) > 0;
        m_checkReply.clear();
        m_checkResult = DownloadAsset(token, contact, m_checkReply);
    } catch (...) {
        m_checkThrew = true;
    }
}

bool DownloadCycle::StartAutoDownloadCheck()
{
    if (m_checkStep != Step::Idle || m_autoStep != Step::Idle || m_finishing) return false;
    m_autoStep = Step::Running;
    int qaPass = m_settings.audo_download_qa_video_pass;
    int houseId = m_settings.audo_download_video_houseid;
    m_autoWorker.Start([this, qaPass, houseId, token = m_settings.agent_token, contact = m_contactXml] {
        m_autoResult = Failure;
        try {
            m_autoResult = qaPass    ? AutoDownloadQAPass(token, contact)
                           : houseId ? AutoDownloadHouseID(token, contact)
                                     : AutoDownload(token, contact);
        } catch (...) {
            WriteLogFatal("CDLGDOWNLOAD: Fatal Error When Checking For Available Downloads!", PLENK_LOCATION(kUnit));
        }
    });
    return true;
}

// --- The timer ---------------------------------------------------------------

void DownloadCycle::Tick()
{
    RunPosted();
    auto now = m_clock();
    if (m_animating && now >= m_animationNext) StepAnimation();

    if (m_autoStep == Step::Running && m_autoWorker.Ended()) OnAutoCheckResult();
    if (m_autoStep == Step::Showing && now >= m_autoShownUntil) {
        m_view.HideWaitPopup();
        m_autoStep = Step::Idle;
        StartDownloadCheck(true);
    }
    if (m_checkStep == Step::Running && m_checkWorker.Ended()) OnCheckResult();
    if (m_checkStep == Step::Showing && now >= m_checkShownUntil) {
        m_view.HideWaitPopup();
        m_checkStep = Step::Idle;
        OnCheckEnded();
    }
    if (m_transferWorker.Active() && m_transferWorker.Ended()) OnTransferEnded();
    if (m_processingTimer && !(m_processor && m_processor->Running())) ProcessingTick();
    if (m_finishing && now >= m_finishAt) Finish();
}

void DownloadCycle::StepAnimation()
{
    m_animationNext += kAnimationStep;
    if (m_processingRow < 0) return;
    const int row = m_processingRow;
    m_animationPos += 2;
    if (m_animationPos >= 100) {
        m_animationPos = 0;
        m_view.SetRowBar(row, 0);
    } else {
        m_view.SetRowBar(row, m_animationPos);
    }
}

void DownloadCycle::OnAutoCheckResult()
{
    if (m_autoResult == ErrorReply && !m_silent) {
        m_view.ShowWaitPopup(kNothingWaitingText);
        m_autoShownUntil = m_clock() + kNothingWaitingShown;
        m_autoStep = Step::Showing;
        return;
    }
    m_autoStep = Step::Idle;
    StartDownloadCheck(true);
}

void DownloadCycle::OnCheckResult()
{
    m_checking = false;
    m_found = false;
    m_checkStep = Step::Showing;
    // Nothing shown: the check ends on this same tick.
    m_checkShownUntil = std::chrono::steady_clock::time_point::min();
    if (m_checkThrew) {
        WriteLogFatal("CDLGDOWNLOAD: Fatal Error When Checking For Available Downloads!", PLENK_LOCATION(kUnit));
        return;
    }
    // A refused report stays the first sign of an expiry only while the
    // service refuses the check too and took no report of this check; else
    // the token worked after it. One refused while this check ran is no
    // older than the check: it stays.
    if (m_checkResult != TokenExpired || m_reportsTaken) m_refusalsAnswered = m_refusalsBeforeCheck;
    switch (m_checkResult) {
        case Success:
            // The media library needs no program of its own to be opened first.
            m_view.HideWaitPopup();
            if (OfferOwesReport(m_settings.home_folder, m_checkReply)) break;
            m_deliveryXml = m_checkReply;
            m_found = true;
            break;
        case Failure:
            WriteLogError("CDLGDOWNLOAD: Checking for available downloads failed.", PLENK_LOCATION(kUnit));
            ShowWaitPopupFor(std::string("Checking Files for download Failed...\nContact Customer Support on ") +
                                 kSupportNorthAmerica + " (Toll Free)",
                             kCheckFailedShown);
            break;
        case ErrorReply:
            WriteLogDebug("CDLGDOWNLOAD: No files in the download bin.", PLENK_LOCATION(kUnit));
            if (!m_silent) ShowWaitPopupFor(kNothingWaitingText, kNothingWaitingShown);
            break;
        case TokenExpired:
            m_tokenExpired = true;
            WriteLogDebug("CDLGDOWNLOAD: GetAssetsReadyForDownload Returned An INVALID TOKEN Error!",
                          PLENK_LOCATION(kUnit));
            break;
        default:
            WriteLogError("CDLGDOWNLOAD: GetAssetsReadyForDownload Returned An Unknown State!", PLENK_LOCATION(kUnit));
            break;
    }
}

// The end-of-check tick.
void DownloadCycle::OnCheckEnded()
{
    if (m_found) {
        m_downloading = true;
        m_downloadsFinished = false;
        StartDownload();
        return;
    }
    if (!m_transferWorker.Active()) {
        m_downloading = false;
        m_downloadsFinished = true;
        m_view.EnableCancel(false);
    }
    if (m_processor && m_processor->Running()) {
        m_view.SetCaption("Downloading: ");
        m_view.SetBar(0);
        m_view.SetTrayTooltip("Downloading: Processing Files...");
    } else if (!IsProcessing() && !m_downloading) {
        m_view.HideWaitPopup();
        BeginFinishing();
    }
}

void DownloadCycle::StartDownload()
{
    std::unique_ptr<DownloadItem> item;
    try {
        item = ParseDownloadItemXml(m_deliveryXml, m_settings);
    } catch (...) {
        item.reset();
    }
    // A reply that is no document or names no asset cannot be transferred.
    if (!item || item->parsed != 1 || item->temporary_path.empty()) {
        AbandonDelivery(m_deliveryXml);
        return;
    }
    m_current = std::move(item);
    m_currentName = m_current->display_name;
    m_view.SetCaption("Downloading : " + m_currentName);
    if (!m_silent) {
        m_view.HideWaitPopup();
        ShowWindow();
    }
    m_downloading = true;
    m_processingTimer = true;
    StartTransfer();
}

// The service announced a delivery that cannot be read: one failure is
// logged and reported when its ids can be read, and the cycle ends, since
// a next check could be offered the same reply again.
void DownloadCycle::AbandonDelivery(const std::string& reply)
{
    WriteLogFatal("CDLGDOWNLOAD: DlgDowload : Generating Download XML Failed!", PLENK_LOCATION(kUnit));
    DeliveryIds ids = ReadDeliveryIds(reply);
    m_abandoned = true;
    m_transferWorker.Start([this, ids, token = m_settings.agent_token, contact = m_contactXml] {
        if (ids.mediaValueId > 0)
            ReportOutcome(token, contact, {DeliveryOutcome::Failed, 0, ids.mediaValueId, ids.releaseId});
    });
}

void DownloadCycle::StartTransfer()
{
    DownloadItem& item = *m_current;
    m_view.EnableCancel(true);
    m_view.StartTrayAnimation();
    m_view.SetCaption("Downloading: " + m_currentName);
    m_view.SetBar(0);
    m_view.SetTrayTooltip(DownloadTrayText(0, m_currentName, false));
    ++m_transferSerial;
    TransferSession session = TakeTransferSession(m_settings, GetConnectionSettings());
    m_transferWorker.Start([this, &item, session, contact = m_contactXml] { TransferWorker(item, session, contact); });
}

void DownloadCycle::TransferWorker(DownloadItem& item, TransferSession session, std::string contact)
{
    item.state = kItemDownloading;
    WriteLogInfo("CDLGDOWNLOAD: Download Starting: " + item.display_name, PLENK_LOCATION(kUnit));
    TransferResult result = TransferResult::FileError;
    try {
        DeliveryRouteSet routes = m_routes(session, m_cancel, this);
        result = TransferDelivery(item, session, routes.View(), m_cancel, &item.received_md5, &item.refusal);
    } catch (...) {
        result = TransferResult::FileError;
    }

    const std::string& token = session.agentToken;
    if (result == TransferResult::Done) {
        item.state = kItemDownloaded;
        RecordHandedDelivery(m_settings.home_folder, item);  // owes its Completed from here on
        ReportOutcome(token, contact, {DeliveryOutcome::Completed, item.MediaID, item.MediaValueID, item.ReleaseID});
        WriteLogDebug("CDLGDOWNLOAD: Complete: " + item.display_name, PLENK_LOCATION(kUnit));
        return;
    }
    // A refused item's path was never used: only a temporary file of ours is removed.
    if (item.path_error.empty()) std::remove(item.temporary_path.c_str());
    if (result == TransferResult::Cancelled) {
        item.state = kItemCancelled;
        ReportOutcome(token, contact, {DeliveryOutcome::Cancelled, 0, item.MediaValueID, item.ReleaseID});
        WriteLogError("CDLGDOWNLOAD: Cancelled: " + item.display_name, PLENK_LOCATION(kUnit));
        return;
    }
    item.state = kItemFailed;
    ReportOutcome(token, contact, {DeliveryOutcome::Failed, 0, item.MediaValueID, item.ReleaseID});
    if (result == TransferResult::Failed)
        WriteLogError("CDLGDOWNLOAD: Error: " + item.display_name, PLENK_LOCATION(kUnit));
    else
        WriteLogFatal("CDLGDOWNLOAD: Unknown Error: " + item.display_name, PLENK_LOCATION(kUnit));
}

void DownloadCycle::ReportOutcome(const std::string& token, const std::string& contact, const OutcomeReport& report)
{
    if (SendHandedReport(m_settings.home_folder, token, contact, report) == TokenExpired) OnReportRefused();
}

void DownloadCycle::OnReportRefused() { ++m_reportRefusals; }

// The end of one transfer.
void DownloadCycle::OnTransferEnded()
{
    if (m_abandoned) {
        m_abandoned = false;
        m_found = false;
        OnCheckEnded();
        return;
    }
    int rowIndex = m_rowIndex++;
    int row = m_view.InsertRow(rowIndex, m_current->display_name);
    m_view.SetCaption("Downloading: ");
    m_view.SetEstimate(kNoEstimateText, kNoRateText);
    m_view.SetBar(0);

    DownloadItem& item = *m_current;
    m_jobs.push_back(std::move(m_current));
    StartDownloadCheck(true);
    if (item.state == kItemDownloaded) {
        if (row >= 0) m_view.SetRowText(row, "Queued ...");
        StartProcessingThread();
    } else if (item.state == kItemCancelled || item.state == kItemFailed) {
        bool cancelled = item.state == kItemCancelled;
        // A refusal's cause is for the user, not only for the log.
        if (row >= 0)
            m_view.SetRowText(row, cancelled              ? "Cancelled"
                                   : item.refusal.empty() ? "Failed"
                                                          : "Failed: " + item.refusal);
        m_errors.AddDownloadError(cancelled ? kDownloadErrorCancelled : kDownloadErrorFailed, item.ReleaseID,
                                  item.MediaID, item.MetaTypeID);
    }
}

bool DownloadCycle::StartProcessingThread()
{
    if (!m_processor || m_processor->Running()) return false;
    for (std::size_t i = 0; i < m_jobs.size(); ++i) {
        if (m_jobs[i]->state != kItemDownloaded) continue;
        if (!m_processor->Start(*m_jobs[i], static_cast<int>(i), m_settings)) return false;
        m_processingRow = static_cast<int>(i);
        m_processingTimer = true;
        return true;
    }
    return false;
}

void DownloadCycle::ProcessingTick()
{
    if (StartProcessingThread()) return;
    if (!IsProcessing() && !IsChecking() && !m_downloading && !m_transferWorker.Active()) BeginFinishing();
}

// --- The end of the cycle ------------------------------------------------------

void DownloadCycle::BeginFinishing()
{
    if (m_finishing) return;
    m_processingTimer = false;
    m_animating = false;
    m_view.ResetTrayIcon();
    m_finishing = true;
    m_finishAt = m_clock() + kHideDelay;
}

void DownloadCycle::Finish()
{
    m_finishing = false;
    m_view.HideWindow();
    m_shown = false;
    m_view.DeleteAllRows();
    m_downloadsFinished = false;
    m_checking = false;
    m_downloading = false;
    m_rowIndex = 0;
    m_animationPos = 0;
    m_processingRow = -1;
    // Nothing refers to the items of this cycle any more.
    m_jobs.clear();
    m_current.reset();
    m_view.EnableCancel(true);
    // A delivery's step or its report refused first: the token expired in the
    // middle of a delivery, and a check refused after it met the same expiry;
    // nobody logged in elsewhere.
    const bool expired = m_expiredMidDelivery || (m_tokenExpired && m_reportRefusals > m_refusalsAnswered);
    const bool superseded = m_tokenExpired;
    // A report refused with no check after it stays the first sign for the next cycle's check.
    if (expired || superseded) m_refusalsAnswered = m_reportRefusals;
    m_tokenExpired = m_expiredMidDelivery = false;
    if (expired)
        m_view.SessionExpired();
    else if (superseded)
        m_view.SessionSuperseded();
}

// --- Cancel --------------------------------------------------------------------

void DownloadCycle::OnCancelDownloads()
{
    // While a transfer runs it may be cancelled, whatever is processed meanwhile.
    if (!m_transferWorker.Active() && IsProcessing()) {
        m_view.ShowMessage(kProcessingPendingText);
        return;
    }
    bool transferring = m_transferWorker.Active() && !m_abandoned;
    unsigned serial = m_transferSerial;
    if (!m_view.AskYesNo(kCancelQuestion)) return;
    // Only the transfer the user saw is cancelled: a cancel confirmed while
    // nothing ran, or after that transfer ended, is dropped.
    if (transferring && m_transferWorker.Active() && serial == m_transferSerial) m_cancel.Request();
}

}  // namespace plenk
