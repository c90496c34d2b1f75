#include "upload/transfer/AsperaUploadProgress.h"

#include "core/log/Log.h"
#include "core/util/Formatted.h"
#include "core/util/GuardedWork.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServicesUpload.h"
#include "upload/metadata/AssetValues.h"
#include "upload/metadata/UpperCamelElements.h"
#include "upload/transfer/AsperaTransferJob.h"
#include "upload/transfer/ListedFile.h"
#include "upload/transfer/RowStates.h"
#include "upload/transfer/TransferLogLocation.h"
#include "upload/transfer/UploadProgressTexts.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace plenk {
namespace {

constexpr int kFileTickMs = 1000;
constexpr int kMetadataTickMs = 1000;
constexpr int kRowAnimationMs = 500;
// The job's label in the log, carried with every upload job.
constexpr char kJobCookie[] = "xx wijeor zegldo";

std::int64_t RoundedSeconds(std::chrono::steady_clock::duration elapsed)
{
    return std::llround(std::chrono::duration<double>(elapsed).count());
}

// The file is still the regular file of the size listed; else the reason is logged.
bool StillListed(const std::string& path, std::int64_t listedSize, bool& changed)
{
    const ListedFile file(path, listedSize);
    changed = file.Changed();
    if (file.fd() < 0)
        WriteLogError("PLENK Upload: ASPERA: Unable to read the file to upload: " + file.Problem(),
                      AsperaProgressLocation());
    return file.fd() >= 0;
}

}  // namespace

AsperaUploadProgress::AsperaUploadProgress(UploadProgressView& view, const AgentSettings& settings, AsperaUploadJob job,
                                           AsperaUploadOptions options, Clock clock)
    : m_view(view),
      m_settings(settings),
      m_job(std::move(job)),
      m_options(std::move(options)),
      m_clock(std::move(clock)),
      m_fileCount(std::clamp(m_job.resumeMode ? static_cast<int>(m_job.resume.size()) : m_job.fileCount, 0,
                             m_job.arrays || m_job.resumeMode ? kMaxTransferFiles : 0)),
      m_uploadToken(m_job.uploadToken.empty() ? CreateGuidText() : m_job.uploadToken),
      m_metadata(view),
      m_service(view),
      m_posted(view)
{
    for (int i = 0; i < m_fileCount; ++i) {
        if (m_job.resumeMode) {
            // Each staged copy keeps the token and GUID its own upload registered.
            const StagedUpload& staged = m_job.resume[i];
            m_tokens[i] = staged.uploadToken;
            m_guids[i] = staged.assetGuid;
            m_titles[i] = staged.title;
            m_artists[i] = staged.artist;
            m_extensions[i] = staged.extension;
            // A file its upload never staged is staged from the user's file now.
            m_sources[i] = m_paths[i] = staged.stagedPath.empty() ? staged.source : staged.stagedPath;
            m_sizes[i] = staged.size;
            m_ready[i] = 1;
        } else {
            const TransferFileArrays& arrays = *m_job.arrays;
            m_tokens[i] = m_uploadToken;
            m_guids[i] = arrays.FileAssetGuids[i];
            m_titles[i] = arrays.FileTitles[i];
            m_artists[i] = arrays.FileArtists[i];
            m_extensions[i] = "." + arrays.FileFormats[i];
            m_sources[i] = m_paths[i] = arrays.FilePaths[i];
            m_sizes[i] = arrays.FileSizes[i];
        }
    }
    // Resumed files are committed with the organisation chosen at resume.
    if (m_job.resumeMode) {
        m_contactXml = m_settings.contact_info_xml;
        m_records = m_job.records;
    }
}

AsperaUploadProgress::~AsperaUploadProgress()
{
    if (m_transfer) m_transfer->Control(platform::ssh::kJobControlCancel);
    m_transfer.reset();
    if (m_stager.joinable()) m_stager.join();
    m_metadata.Join();
    m_service.Join();
}

// ---- Start and metadata phase ----

void AsperaUploadProgress::OnInitDialog()
{
    m_status.percent = 0;
    for (int row = 0; row < m_fileCount; ++row) {
        m_view.InsertRow(row, m_job.resumeMode ? m_job.resume[row].title : m_artists[row] + " - " + m_titles[row]);
        SetRowState(kFileQueued, row);
    }
    StartUpload();
}

void AsperaUploadProgress::StartUpload()
{
    m_currentFile = 0;
    m_fileClock = m_rateClock = m_clock();
    m_view.StartTrayAnimation();
    m_status.state = kAsperaStarting;
    if (m_job.resumeMode) {
        // Nothing to register: every left-over file was registered by the upload that staged it.
        StartNextFile(0);
        return;
    }
    m_view.StartTimer(kAsperaTimerMetadata, kMetadataTickMs);
    m_view.SetCaption("Uploading MetaData to PLENK...");
    m_view.SetCurrentFileLabel("Uploading Metadata and preparing files for upload...");
    m_contactXml = m_settings.contact_info_xml;
    // Files it leaves unregistered (it failed or could not start) fail at the end.
    m_metadata.Start([this] { PreUploadThread(); }, "PLENK Upload: ASPERA: The metadata worker",
                     AsperaProgressLocation());
}

void AsperaUploadProgress::PreUploadThread()
{
    const AgentSettings& settings = m_settings;
    // A cancel stops the phase between files, while a file is hashed and
    // during a service call; the files not registered are cancelled at its end.
    const auto cancelled = [this] { return m_cancelRequested.load(); };
    if (m_job.isRelease) {
        // The release commit at the end decides; this answer changes nothing.
        const ServiceCallCut cutByCancel(cancelled);
        SaveReleaseMetaData(settings.agent_token, settings.contact_info_xml, m_uploadToken,
                            BuildReleaseElement(m_job.releaseTitle));
    }
    for (int i = 0; i < m_fileCount && !cancelled(); ++i) {
        bool changed = false;
        const ServiceCallCut cutByCancel(cancelled);
        if (RegisterAsperaFile(settings, *m_job.arrays, i, m_uploadToken, m_contactXml, cancelled, changed)) {
            m_ready[i] = 1;
            continue;
        }
        if (cancelled()) {
            // A registration cut after it reached the service may stand there:
            // the cancel's end aborts it with the registered files.
            if (cutByCancel.CutCallMayHaveReached()) m_ready[i] = 1;
            return;
        }
        m_ready[i] = 0;
        ++m_failedCount;
        m_results[i] = kFileResultFailed;
        m_posted.Post([this, i, changed] { SetRowState(changed ? kFileChanged : kFileFailed, i); });
    }
}

void AsperaUploadProgress::RunPosted()
{
    m_posted.Run(m_ended);
    if (!m_ended) TakeServiceAnswer();
}

void AsperaUploadProgress::CallService(std::function<void()> call, std::function<void()> then)
{
    m_afterService = std::move(then);
    m_service.Join();
    m_service.Start(std::move(call), "PLENK Upload: ASPERA: A service call", AsperaProgressLocation());
    // A worker that could not start has ended: its answer is the failure it left.
    TakeServiceAnswer();
}

void AsperaUploadProgress::TakeServiceAnswer()
{
    if (!m_afterService || m_service.Running()) return;
    m_service.Join();
    std::exchange(m_afterService, {})();
}

// ---- Starting a file ----

void AsperaUploadProgress::StartNextFile(int from)
{
    if (m_cancelAll || m_cancelRequested) {
        // A cancel stops the whole upload: nothing more is sent.
        m_cancelRequested = false;
        CancelLaterFiles(from);
        return;
    }
    for (int i = from; i < m_fileCount; ++i) {
        if (!m_ready[i]) continue;
        m_currentFile = i;
        if (m_job.resumeMode && m_job.resume[i].stagedPath.empty())
            UploadSelectedMedia(i);
        else if (m_job.resumeMode)
            UploadStagedMedia(i, "UploadIncompleteMedia");
        else if (m_paths[i].find("/data/tmp/upload/ASPERA/") != std::string::npos &&
                 m_paths[i].find("/data/tmp/upload/ASPERA/") > 0)
            UploadStagedMedia(i, "UploadSpecialCaseMedia");
        else
            UploadSelectedMedia(i);
        return;
    }
    CommitReleaseAndClose();
}

void AsperaUploadProgress::UploadSelectedMedia(int i)
{
    SetRowState(kFilePreparing, i);
    const std::string folder = AsperaStagingFolder(m_settings.home_folder);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string stagedPath =
        folder + AsperaStagedName(m_tokens[i], m_guids[i], m_titles[i], m_extensions[i].substr(1));
    // A large file takes a while to copy: the window keeps painting its
    // Preparing row meanwhile, and the job starts once the copy is whole.
    if (m_stager.joinable()) m_stager.join();
    const std::string source = m_paths[i];
    const std::int64_t listedSize = m_sizes[i];
    try {
        m_stager = std::thread([this, i, source, listedSize, stagedPath] {
            bool changed = false;
            bool copied = false;
            RunGuarded(
                [&] {
                    // A copy an earlier attempt left of this file goes: the file has one copy at most.
                    RemoveStagedCopies(m_settings.home_folder, m_guids[i]);
                    copied = StillListed(source, listedSize, changed) && StageCopy(source, stagedPath);
                },
                "Staging " + source, PLENK_LOCATION("AsperaUploadProgress"));
            m_posted.Post([this, i, stagedPath, copied, changed] { FinishStaging(i, stagedPath, copied, changed); });
        });
    } catch (const std::system_error&) {
        FinishStaging(i, stagedPath, false, false);
    }
}

void AsperaUploadProgress::FinishStaging(int i, const std::string& stagedPath, bool copied, bool changed)
{
    if (m_stager.joinable()) m_stager.join();
    if (!copied) {
        // No job starts for a file without its staged copy.
        m_status.state = kAsperaFailed;
        FileFailed(changed ? kFileChanged : kFileFailed);
        return;
    }
    m_paths[i] = stagedPath;
    if (m_cancelRequested) {
        // Cancelled while it was copied: no job starts, and the copy goes with the abort.
        m_status.state = kAsperaCancelled;
        FileCancelled();
        return;
    }
    LaunchJob(i, stagedPath, AsperaUploadRemotePath(m_tokens[i], m_guids[i], m_extensions[i]), "UploadSelectedMedia");
}

void AsperaUploadProgress::UploadStagedMedia(int i, const char* starter)
{
    // Staged by an earlier attempt (or left over, in resume mode): sent from
    // there without a new copy, to the place its upload registered it under,
    // which its commit names.
    bool changed = false;
    if (!StillListed(m_paths[i], m_sizes[i], changed)) {
        m_status.state = kAsperaFailed;
        return FileFailed(changed ? kFileChanged : kFileFailed);
    }
    LaunchJob(i, m_paths[i], AsperaUploadRemotePath(m_tokens[i], m_guids[i], m_extensions[i]), starter);
    SetRowState(kFileUploading, i);
}

void AsperaUploadProgress::LaunchJob(int i, const std::string& localPath, const std::string& remotePath,
                                     const char* starter)
{
    const int targetRate = m_settings.uploadAccelSpeed;
    WriteLogDebug(
        std::string(starter) +
            Formatted(": ASPERA: Connecting to FASP Manager: Min connection Rate: %d; Max connection Rate: %d",
                      kAsperaMinimumRate, targetRate),
        AsperaProgressLocation());
    m_view.SetFileBar(0, CompleteText(0));
    m_view.SetCaption(UploadingCaptionText(i, m_fileCount));
    m_view.SetTrayTooltip(TrayUploadingText(0, i, m_fileCount));
    m_view.SetCurrentFileLabel(CurrentFileText(m_artists[i], m_titles[i]));

    platform::ssh::SftpJobSpec spec = AsperaPutSpec(m_settings, m_options, localPath, remotePath, m_pacer);

    m_status.resumedAt = 0;
    m_transfer = std::make_unique<platform::ssh::SftpJob>();
    m_jobId = m_transfer->id();
    const unsigned generation = ++m_jobGeneration;
    WriteLogDebug("PLENK Upload: ASPERA: job " + m_jobId + " (" + kJobCookie + "): " + localPath + " to " +
                      m_settings.aspera_user + "@" + m_settings.aspera_host + ":" + remotePath,
                  AsperaProgressLocation());
    try {
        m_transfer->Start(std::move(spec),
                          [this, generation, id = m_jobId](const platform::ssh::SftpJobNotice& notice) {
                              OnTransferNotification(generation, id, notice);
                          });
    } catch (const std::system_error& error) {
        WriteLogError(std::string("PLENK Upload: ASPERA: The job could not be started: ") + error.what(),
                      AsperaProgressLocation());
        m_transfer.reset();
        m_jobId.clear();
        m_status.state = kAsperaFailed;
    }
    m_view.StartTimer(kAsperaTimerFile, kFileTickMs);
}

void AsperaUploadProgress::OnTransferNotification(unsigned generation, const std::string& jobId,
                                                  const platform::ssh::SftpJobNotice& notice)
{
    if (generation == m_jobGeneration) ApplyJobNotice(m_status, notice, m_cancelRequested, jobId);
}

void AsperaUploadProgress::StopJob()
{
    if (!m_transfer) return;
    // The job's thread ends right after its last notice, or within the
    // stall time-out once cancelled.
    if (!m_transfer->WaitUntilEnded(m_options.stallTimeout + std::chrono::seconds(5)))
        WriteLogError("PLENK Upload: ASPERA: job " + m_jobId + " is slow to end.", AsperaProgressLocation());
    m_transfer.reset();
    m_jobId.clear();
    ++m_jobGeneration;  // nothing of the ended job counts any more
}

// ---- The window's tick ----

void AsperaUploadProgress::OnTimer(int id)
{
    // Read before the posted calls run: a worker that has ended posts nothing more.
    const bool metadataRunning = m_metadata.Running();
    RunPosted();
    if (m_ended) return;
    if (id == kAsperaTimerRowAnimation) AnimateRow();
    if (id == kAsperaTimerMetadata && !metadataRunning) {
        m_metadata.Join();
        m_view.StopTimer(kAsperaTimerMetadata);
        m_status.state = kAsperaStarting;
        NoteRegisteredFiles();
        StartNextFile(0);
    }
    if (id == kAsperaTimerFile) OnFileTick();
}

void AsperaUploadProgress::OnFileTick()
{
    if (m_cancelUnderWay) {
        // The job ends once its transfer has given up; until then the window
        // keeps painting and the row says the cancel is under way.
        if (!m_transfer->WaitUntilEnded(std::chrono::milliseconds(0))) {
            if (!m_slowCancelLogged && m_clock() - m_cancelClock > m_options.stallTimeout + std::chrono::seconds(5)) {
                WriteLogError("PLENK Upload: ASPERA: job " + m_jobId + " is slow to end.", AsperaProgressLocation());
                m_slowCancelLogged = true;
            }
            return;
        }
        m_cancelUnderWay = false;
        StopJob();
        m_status.state = kAsperaCancelled;
        m_cancelRequested = false;
    } else if (m_cancelRequested && m_transfer &&
               (m_status.state == kAsperaRunning || m_status.state == kAsperaStarting)) {
        // Whatever the job is doing (connecting, sending), the cancel reaches it now.
        m_transfer->Control(platform::ssh::kJobControlCancel);
        m_cancelUnderWay = true;
        m_slowCancelLogged = false;
        m_cancelClock = m_clock();
        SetRowState(kFileCancelling, m_currentFile);
        return;
    }
    switch (m_status.state) {
        case kAsperaRunning:
        case kAsperaStarting:
            ShowProgress();
            return;
        case kAsperaDone:
            FileDone();
            return;
        case kAsperaCancelled:
            FileCancelled();
            return;
        default:
            FileFailed();
            return;
    }
}

void AsperaUploadProgress::ShowProgress()
{
    if (!m_uploadingShown) {
        SetRowState(kFileUploading, m_currentFile);
        m_uploadingShown = true;
    }
    ShowRunningPercent(m_view, m_status.percent, m_currentFile, m_fileCount,
                       [this](double done) { UpdateRateAndTimeLeft(done); });
}

void AsperaUploadProgress::UpdateRateAndTimeLeft(double percent)
{
    const auto now = m_clock();
    const std::int64_t elapsed = RoundedSeconds(now - m_rateClock);
    if (elapsed < 2) return;
    m_rateClock = now;
    const std::uint64_t written = m_status.bytesWritten;
    const std::uint64_t last = m_status.bytesAtLastRate;
    if (written > 0 && written > last) {
        const std::uint64_t kb = (written - last) / 1024;
        m_view.SetRateText("Transfer Rate: " + std::to_string(kb / static_cast<std::uint64_t>(elapsed)) + " KB/s");
        m_status.bytesAtLastRate = written;
    }
    const std::string timeText = TimeRemainingFromPercentText(RoundedSeconds(now - m_fileClock), percent);
    if (!timeText.empty()) m_view.SetTimeText(timeText);
}

void AsperaUploadProgress::AnimateRow()
{
    m_rowAnimation += 2;
    if (m_rowAnimation >= 100) m_rowAnimation = 0;
    m_view.SetRowBar(m_currentFile, m_rowAnimation);
}

// ---- A file's end ----

void AsperaUploadProgress::FileDone()
{
    const int i = m_currentFile;
    ShowFileDoneProgress();
    m_uploadingShown = false;
    StopJob();
    if (const std::uint64_t resumedAt = m_status.resumedAt; resumedAt > 0)
        WriteLogDebug("PLENK Upload: ASPERA: The transfer host already held " + std::to_string(resumedAt) +
                          " bytes of " + m_paths[i] + "; only the rest was sent.",
                      AsperaProgressLocation());
    WriteLogDebug("PLENK Upload: ASPERA: Upload of file " + m_tokens[i] + "/" + m_guids[i] + " completed.",
                  AsperaProgressLocation());
    if (m_cancelRequested) {
        // The user cancelled before the commit went out: it is not sent.
        return FileNotCommitted(i);
    }
    struct Answer {
        WebServiceResult result = Failure;
        std::string mediaId;
        bool notSent = false;
        bool unanswered = false;  // sent, and no answer came: the service may hold it
    };
    auto answer = std::make_shared<Answer>();
    // The upload's note says, before the commit goes out, that it did, and
    // then what it was answered: a stopped upload never commits a file twice
    // and still knows every media id for its release.
    std::optional<AsperaUploadRecord> record;
    if (AsperaUploadRecord* noted = RecordOf(i)) {
        noted->NoteCommitSent(m_guids[i]);
        record = *noted;
    }
    m_committing = true;
    CallService(
        [answer, settings = m_settings, contactXml = m_contactXml, token = m_tokens[i], guid = m_guids[i],
         path = m_paths[i], &cancelled = m_cancelRequested, record]() mutable {
            if (record) SaveAsperaUploadRecord(settings.home_folder, *record);
            {
                // Never sent after a cancel; once sent, its answer is awaited
                // under the ordinary time-outs: the service keeps what it committed.
                const ServiceCallCut notAfterCancel([&cancelled] { return cancelled.load(); },
                                                    ServiceCallCut::Reach::BeforeSending);
                answer->result = CommitUploadNew(settings.agent_token, contactXml, token, guid, answer->mediaId);
                answer->notSent = notAfterCancel.Cut();
                answer->unanswered = answer->result != Success && notAfterCancel.CallUnanswered();
            }
            if (record && !answer->notSent) {
                record->NoteCommitAnswer(guid, answer->result, !answer->unanswered, answer->mediaId);
                SaveAsperaUploadRecord(settings.home_folder, *record);
            }
            if (answer->result != Success && !answer->unanswered) return;
            // Committed or perhaps committed: never offered again. Only a copy
            // in our staging folder goes, never a file of the user's; and with
            // it any other copy of the file.
            if (IsPathInside(AsperaStagingFolder(settings.home_folder), path)) unlink(path.c_str());
            RemoveStagedCopies(settings.home_folder, guid);
        },
        [this, i, answer] {
            m_committing = false;
            if (answer->notSent) return FileNotCommitted(i);
            if (AsperaUploadRecord* noted = RecordOf(i))
                noted->NoteCommitAnswer(m_guids[i], answer->result, !answer->unanswered, answer->mediaId);
            if (answer->unanswered) return FileUnconfirmed(i);
            FileCommitted(i, answer->result, answer->mediaId);
        });
}

void AsperaUploadProgress::FileNotCommitted(int i)
{
    WriteLogDebug("PLENK Upload: ASPERA: Upload of file " + m_tokens[i] + "/" + m_guids[i] + " canceled.",
                  AsperaProgressLocation());
    m_results[i] = kFileResultCancelled;
    SetRowState(kFileCancelled, i);
    ++m_cancelledCount;
    m_cancelAll = true;
    // Aborted with the later files, so that they all leave the note at once.
    m_cancelledFile = i;
    m_fileClock = m_clock();
    NextFileAfter();
}

void AsperaUploadProgress::FileCommitted(int i, WebServiceResult answer, const std::string& mediaId)
{
    if (answer == Success) {
        m_mediaIds += mediaId + ",";
        m_results[i] = kFileResultUploaded;
        SetRowState(kFileUploaded, i);
        ShowResultBalloon(kFileUploaded, i);
    } else {
        ++m_failedCount;
        m_results[i] = kFileResultFailed;
        SetRowState(kFileFailed, i);
        WriteLogError("PLENK Upload: ASPERA: Upload failed to commit.", AsperaProgressLocation());
    }
    m_fileClock = m_clock();
    NextFileAfter();
}

void AsperaUploadProgress::FileUnconfirmed(int i)
{
    WriteLogError("PLENK Upload: ASPERA: The commit of file " + m_tokens[i] + "/" + m_guids[i] +
                      " got no answer; the service may hold it, so it is not sent again.",
                  AsperaProgressLocation());
    ++m_failedCount;
    m_results[i] = kFileResultUnconfirmed;
    SetRowState(kFileUnconfirmed, i);
    // Its staged copy went with the commit: the row is back at the user's file.
    m_paths[i] = m_sources[i];
    m_fileClock = m_clock();
    NextFileAfter();
}

void AsperaUploadProgress::FileCancelled()
{
    const int i = m_currentFile;
    ShowFileDoneProgress();
    StopJob();
    m_uploadingShown = false;
    FileNotCommitted(i);
}

void AsperaUploadProgress::FileFailed(UploadFileState row)
{
    const int i = m_currentFile;
    ShowFileDoneProgress();
    StopJob();
    m_results[i] = kFileResultFailed;
    SetRowState(row, i);
    m_uploadingShown = false;
    WriteLogDebug("PLENK Upload: ASPERA: Upload of file " + m_tokens[i] + "/" + m_guids[i] + " unknown error occured.",
                  AsperaProgressLocation());
    ShowResultBalloon(kFileFailed, i);
    ++m_failedCount;
    NextFileAfter();
}

void AsperaUploadProgress::NextFileAfter()
{
    ++m_currentFile;
    m_status.state = kAsperaStarting;
    StartNextFile(m_currentFile);
}

void AsperaUploadProgress::CancelLaterFiles(int from)
{
    // Files that failed keep their result; those registered are aborted.
    std::vector<int> registered;
    if (m_cancelledFile >= 0) registered.push_back(std::exchange(m_cancelledFile, -1));
    for (int i = from; i < m_fileCount; ++i) {
        if (m_results[i] != kFileResultNone) continue;
        m_results[i] = kFileResultCancelled;
        SetRowState(kFileCancelled, i);
        ++m_cancelledCount;
        if (m_ready[i]) registered.push_back(i);
    }
    AbortFiles(std::move(registered), [this] { CommitReleaseAndClose(); });
}

void AsperaUploadProgress::FailUnsentFiles()
{
    for (int i = 0; i < m_fileCount; ++i) {
        if (m_results[i] != kFileResultNone) continue;
        WriteLogError("PLENK Upload: ASPERA: The upload ended before file " + std::to_string(i + 1) + " was sent.",
                      AsperaProgressLocation());
        m_results[i] = kFileResultFailed;
        SetRowState(kFileFailed, i);
        ++m_failedCount;
    }
}

void AsperaUploadProgress::AbortFiles(std::vector<int> files, std::function<void()> then)
{
    if (files.empty()) return then();
    std::vector<std::pair<std::string, std::string>> assets;  // token and asset GUID
    for (int i : files) assets.emplace_back(m_tokens[i], m_guids[i]);
    // An aborted file is never resumed: it leaves its upload's note before the abort goes out.
    for (AsperaUploadRecord& record : m_records) {
        const auto before = record.files.size();
        std::erase_if(record.files, [&](const RecordedFile& file) {
            return std::any_of(files.begin(), files.end(), [&](int i) {
                return m_tokens[i] == record.uploadToken && m_guids[i] == file.assetGuid;
            });
        });
        if (record.files.size() != before) SaveAsperaUploadRecord(m_settings.home_folder, record);
    }
    CallService(
        [assets = std::move(assets), settings = m_settings, contactXml = m_contactXml] {
            // An aborted file is never resumed, whatever the service answers:
            // its copy goes before the abort does, so no stop in between leaves it.
            for (const auto& asset : assets) RemoveStagedCopies(settings.home_folder, asset.second);
            // Side by side, so that each goes out, and given up together: a
            // silent service must not hold the cancel.
            const auto giveUpAt = std::chrono::steady_clock::now() + kCancelAnswerWait;
            const auto sendAbort = [&](const std::string& token, const std::string& guid) {
                const ServiceCallCut givenUp([giveUpAt] { return std::chrono::steady_clock::now() >= giveUpAt; });
                if (AbortUploadNew(settings.agent_token, contactXml, token, guid) != Success)
                    WriteLogError("PLENK Upload: ASPERA: Upload failed to cancel.", AsperaProgressLocation());
                if (givenUp.Cut())
                    WriteLogError("PLENK Upload: ASPERA: The abort of " + token + "/" + guid +
                                      " was given up unanswered; the service may still hold the file.",
                                  AsperaProgressLocation());
            };
            std::vector<std::thread> sending;
            for (const auto& [token, guid] : assets) {
                try {
                    sending.emplace_back(sendAbort, token, guid);
                } catch (const std::system_error&) {
                    sendAbort(token, guid);
                }
            }
            for (std::thread& thread : sending) thread.join();
        },
        [this, files = std::move(files), then = std::move(then)] {
            // The staged copies are gone: each file is back at the path it was handed.
            for (int i : files) m_paths[i] = m_sources[i];
            then();
        });
}

void AsperaUploadProgress::ShowFileDoneProgress()
{
    m_view.SetFileBar(100, CompleteText(100));
    const int overall = FinishedOverallPercent(m_currentFile, m_fileCount);
    m_view.SetOverallBar(overall, CompleteText(overall));
    m_view.StopTimer(kAsperaTimerFile);
}

void AsperaUploadProgress::ShowResultBalloon(UploadFileState kind, int i)
{
    if (m_settings.show_ballon_alerts) m_view.ShowBalloon(ResultBalloonText(kind, m_titles[i], m_artists[i]));
}

void AsperaUploadProgress::SetRowState(UploadFileState state, int row)
{
    if (ApplyRowState(m_view, state, row, RowWindow::Accelerated, kAsperaTimerRowAnimation, kRowAnimationMs))
        m_rowAnimation = 0;
}

// ---- The end ----

void AsperaUploadProgress::CommitReleaseAndClose()
{
    // A metadata worker that failed or never ran left files without a result.
    FailUnsentFiles();
    ShowFileDoneProgress();
    m_view.RestoreTrayIcon();
    // A release is made of the files that were committed; without any there is none.
    m_releasesDue.clear();
    if (!m_job.resumeMode && m_job.isRelease && !m_mediaIds.empty()) {
        m_releasesDue.push_back({m_uploadToken, m_mediaIds, m_records.empty() ? -1 : 0});
    } else if (m_job.resumeMode) {
        // Each resumed release upload: the ids its note kept from before the
        // stop and those of the files committed now. One whose release
        // commit went out before the stop is not committed again.
        for (std::size_t r = 0; r < m_records.size(); ++r) {
            const AsperaUploadRecord& record = m_records[r];
            if (record.isRelease && !record.releaseSent && !record.committed.empty())
                m_releasesDue.push_back({record.uploadToken, record.MediaIdList(), static_cast<int>(r)});
        }
        m_resumedRelease = !m_releasesDue.empty();
    }
    CommitReleasesFrom(0, true, -1);
}

void AsperaUploadProgress::CommitReleasesFrom(std::size_t next, bool allCommitted, int releaseId)
{
    if (next >= m_releasesDue.size()) return Close(allCommitted, releaseId);
    const ReleaseDue& due = m_releasesDue[next];
    std::optional<AsperaUploadRecord> record;
    if (due.record >= 0) {
        m_records[due.record].releaseSent = true;
        record = m_records[due.record];
    }
    struct Answer {
        WebServiceResult result = Failure;
        int releaseId = -1;
        bool unanswered = false;
    };
    auto answer = std::make_shared<Answer>();
    CallService(
        [answer, settings = m_settings, contactXml = m_contactXml, token = due.uploadToken, mediaIds = due.mediaIds,
         record] {
            // Noted before it goes out: a release is committed once at most.
            if (record) SaveAsperaUploadRecord(settings.home_folder, *record);
            // Never cut: the service keeps a release it created, so only its answer tells.
            const ServiceCallCut uncut([] { return false; }, ServiceCallCut::Reach::BeforeSending);
            answer->result = CommitRelease(settings.agent_token, contactXml, token, mediaIds, answer->releaseId);
            answer->unanswered = answer->result != Success && uncut.CallUnanswered();
        },
        [this, answer, next, allCommitted, releaseId] {
            if (answer->result != Success)
                WriteLogError("WebServicesUpload: Failed to Commit Upload", AsperaProgressLocation());
            if (answer->unanswered) {
                m_releaseUnanswered = true;
                WriteLogError(
                    "PLENK Upload: ASPERA: The release commit got no answer; the service may still have "
                    "made the release.",
                    AsperaProgressLocation());
            }
            CommitReleasesFrom(next + 1, allCommitted && answer->result == Success,
                               answer->result == Success ? answer->releaseId : releaseId);
        });
}

void AsperaUploadProgress::Close(bool releaseCommitted, int releaseId)
{
    m_view.HideWindow();
    m_view.DeleteAllRows();
    m_mediaIds.clear();
    m_uploadingShown = false;
    // The uploads have ended and their releases are decided: nothing is left to finish.
    for (const AsperaUploadRecord& record : m_records) RemoveAsperaUploadRecord(m_settings.home_folder, record.uploadToken);
    m_records.clear();
    const int result = AsperaUploadResult(m_job.isRelease || m_resumedRelease, releaseCommitted, releaseId,
                                          m_failedCount, m_cancelledCount, m_fileCount);
    m_failedCount = 0;
    m_ended = true;
    m_view.EndWindow(result, kEndDelayMs);
}

AsperaUploadRecord* AsperaUploadProgress::RecordOf(int i)
{
    for (AsperaUploadRecord& record : m_records)
        if (record.uploadToken == m_tokens[i]) return &record;
    return nullptr;
}

void AsperaUploadProgress::NoteRegisteredFiles()
{
    AsperaUploadRecord record;
    record.uploadToken = m_uploadToken;
    record.isRelease = m_job.isRelease;
    for (int i = 0; i < m_fileCount; ++i) {
        if (!m_ready[i]) continue;
        record.files.push_back({m_guids[i], m_extensions[i], m_titles[i], m_artists[i], m_sources[i], m_sizes[i]});
    }
    if (record.files.empty()) return;
    SaveAsperaUploadRecord(m_settings.home_folder, record);
    m_records = {std::move(record)};
}

void AsperaUploadProgress::OnCancelUploads()
{
    if (m_ended) return;
    if (!m_view.AskCancel(kCancelQuestion)) return;
    m_cancelRequested = true;
    // A commit on its way is awaited: the row says the cancel waits for it.
    if (m_committing) SetRowState(kFileCancelling, m_currentFile);
}

}  // namespace plenk
