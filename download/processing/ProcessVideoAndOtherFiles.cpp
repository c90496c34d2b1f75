// The video, image and document branches of the processing worker.
#include "core/log/Log.h"
#include "core/util/NoFolderNote.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/PathSafety.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "download/delivery/DeliveryXml.h"
#include "download/media/MediaStreamProbe.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/FolderRefusalNote.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/PostProcess.h"
#include "download/processing/ProcessingSteps.h"
#include "download/processing/WriterTargetFolders.h"
#include "platform/fs/FileIo.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";

// Whether both files are there and hold the same bytes.
bool HoldSameBytes(const std::string& a, const std::string& b)
{
    const NotedBytes first = HandedCopies::BytesAt(a), second = HandedCopies::BytesAt(b);
    return first.size >= 0 && first.size == second.size && first.md5 == second.md5;
}

}  // namespace

void DeliveryProcessor::ProcessVideo(const std::string& destination, bool encrypted)
{
    const DownloadItem& item = *m_item;
    Text("Validating Download...");
    std::string calculated;
    if (VerifyDeliveryMd5(item, m_working, calculated) != 1) {
        WriteLogError("CDLGDOWNLOAD: MD5 Check Failed Given: " + item.CRCCheck + " Calculated: " + calculated,
                      PLENK_LOCATION(kUnit));
        return Report(true);  // the bar stays where it was
    }
    WriteLogDebug("CDLGDOWNLOAD: Video File: " + item.display_name, PLENK_LOCATION(kUnit));
    m_observer.StartProcessingAnimation();
    Text("Processing ...");

    // A failed decryption or move keeps the file in the temporary folder.
    std::string placed = MakeUniqueFileName(destination, m_settings.overwrite_file != 0);
    const bool decrypted = !encrypted || (Decrypt() && DecryptedVideoReads());
    if (!decrypted || destination.empty() || !PlaceWorkingFile(placed)) {
        // Once decrypted, the folder refused the file: it is said which and why.
        const std::string note = destination.empty() ? std::string()
                                 : decrypted         ? FolderRefusalNote(FolderOfPath(placed), errno)
                                                     : NoSpaceNote(FolderOfPath(placed), errno);
        WriteLogError("CDLGDOWNLOAD: Failed" + note, PLENK_LOCATION(kUnit));
        DropEncrypted();  // its plain copy, when there is one, stays in the temporary folder
        Report(false, note);
    } else {
        m_working.clear();
        chmod(placed.c_str(), 0644);
        RecordHandedStep(m_settings.home_folder, *m_item, kHandedPlaced, placed);
        // A video gets no mark: the encrypted download goes once its plain copy is placed and noted.
        DropEncrypted();
        FinishPlacedVideo(placed);
        if (!m_waitsForLogIn) {
            SetState(kItemComplete);
            WriteLogDebug("CDLGDOWNLOAD: Complete", PLENK_LOCATION(kUnit));
        }
    }
    m_observer.StopProcessingAnimation();
    Bar(100);
}

// A wrong pass phrase passes the padding check about once in 255 times and
// leaves garbage: a video that is no media of its kind by its content is
// taken for a failed decryption, and so is one the probe could not check:
// its plain file goes and its encrypted download stays.
bool DeliveryProcessor::DecryptedVideoReads()
{
    const DownloadItem& item = *m_item;
    if (!IsProbedVideoKind(item.extension)) return true;
    const MediaProbeResult probed = ProbeMediaContent(m_mediaProbe, m_working, item.extension, m_mediaProbeTimeLimit);
    if (probed.outcome == MediaProbeOutcome::Media) return true;
    if (probed.outcome == MediaProbeOutcome::NotMedia)
        WriteLogError("CDLGDOWNLOAD: " + item.display_name + " is no complete " + item.extension + " file",
                      PLENK_LOCATION(kUnit));
    else
        WriteLogError("CDLGDOWNLOAD: " + item.display_name + " could not be checked as a " + item.extension +
                          " file: the probe " + m_mediaProbe + " " + probed.why,
                      PLENK_LOCATION(kUnit));
    UndoDecryption();
    return false;
}

// From the placed video on: its delivery XML, then the SD/HD folder, rules,
// caption and post-processing; what an earlier run finished is not done again.
void DeliveryProcessor::FinishPlacedVideo(const std::string& placed)
{
    DownloadItem& item = *m_item;
    // The delivery XML this delivery wrote, whatever the settings say now: every later step uses it.
    std::string xml = XmlWrittenBefore(placed);
    if (xml.empty() && item.handed_step < kHandedDescribed && m_settings.download_xml && item.has_release) {
        bool expired = false;
        xml = WriteDeliveryXml(placed, 1, expired);
        // The SD/HD folders and the rules take the XML along: they wait with it.
        if (expired && WaitForNextLogIn()) return;
        if (xml.empty()) {
            Text("XML Download Failed");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // long enough to be read
        } else {
            RecordHandedStep(m_settings.home_folder, item, kHandedDescribed, placed, xml);
        }
    }
    const VideoPlacement placement = PlaceVideoFile(placed, xml);
    std::string row = "Complete";
    if (!placement.moveKept.empty()) row += " (the move is left as a copy: " + placement.moveKept + ")";
    if (!placement.captionNotPlaced.empty()) row += " (the caption is not placed: " + placement.captionNotPlaced + ")";
    Text(row);
    WarnMoveLeftAsCopy(placement.moveKept, placed);
    ShowBalloon(item.Artist);
}

std::string DeliveryProcessor::VideoNow(const std::string& placed) const
{
    const std::string copy =
        HandedCopies(m_settings.home_folder, *m_item).DoneFile(kHandedSdHd, SdHdFolder(m_settings, m_item->Format));
    return copy.empty() ? placed : copy;
}

// After the video has been placed in the download folder: the SD/HD folder,
// the rules, the caption and the post-processing folders. `deliveryXml` is
// the XML its fetch wrote (empty: none). Each step is noted in the delivery's
// record, so that a run that goes on from an earlier one does only what is left.
DeliveryProcessor::VideoPlacement DeliveryProcessor::PlaceVideoFile(const std::string& placed,
                                                                    const std::string& deliveryXml)
{
    DownloadItem& item = *m_item;
    HandedCopies copies(m_settings.home_folder, item);
    std::string xmlPath = deliveryXml;  // where the delivery XML ends up
    std::string videoPath = placed;     // where the video ends up
    const platform::FileIdentity placedFile = platform::IdentityOf(placed);
    bool inSdHd = PlaceInSdHdFolder(placed, videoPath, xmlPath, copies);

    VideoPlacement said;
    std::string& kept = said.moveKept;  // why the video stays in its first place
    if (m_settings.copymove_active_rule_count > 0) {
        Text("Running Video Preferences..");
        kept = m_rules.ApplyVideoPreferences(m_settings, item.Format, item.DownloadFormatID, placed, xmlPath,
                                             item.file_name, item, &copies);
    }
    if (item.caption.has_caption) said.captionNotPlaced = FetchCaption(videoPath, copies);
    // The XML names the video's new place before the post-processing copies
    // it, and before the old place goes, so that nothing is left to do once
    // it has gone. An XML that cannot be rewritten keeps the video where it names it.
    std::string why;
    if (inSdHd && !xmlPath.empty() &&
        !UpdateIngestRenditionFilename(m_settings, xmlPath, videoPath, 0, "", copies.Rewriter(xmlPath), &why)) {
        WriteLogError("CDLGDOWNLOAD: " + placed + " stays where its delivery XML names it, " + videoPath +
                          " is a copy: " + why,
                      PLENK_LOCATION(kUnit));
        kept = why;
        inSdHd = false;
    }
    if (m_settings.post_process && !copies.Done(kHandedPostProcess)) {
        Text("Runing Post Process..");
        // Noted as begun first: a run that goes on from a killed one completes what that one began.
        const bool goingOn = item.handed_notes.Begun(kHandedPostProcess);
        copies.Choose(kHandedPostProcess, videoPath);
        RunPostProcess(m_settings.home_folder + "/data/config/postProcess.xml", xmlPath, videoPath, item.Format,
                       goingOn);
        copies.Finish(kHandedPostProcess, {});
    }
    if (!inSdHd) return said;
    // The video has moved into the SD/HD folder (unless a Move rule took it
    // already, and whatever has taken its name since is not ours); it stays
    // while that copy is not there.
    struct stat st {};
    if (stat(videoPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) platform::RemoveIfStill(placed, placedFile);
    return said;
}

// Copies the video into the SD or HD folder by its Format, its delivery XML
// beside it moved along. True when the video copy is there; `videoPath` and
// `xmlPath` then name the new places.
bool DeliveryProcessor::PlaceInSdHdFolder(const std::string& placed, std::string& videoPath, std::string& xmlPath,
                                          HandedCopies& copies)
{
    if (!m_settings.video_download_folder_create_sdhd_folder) return false;
    const DownloadItem& item = *m_item;
    bool overwrite = m_settings.overwrite_file != 0;
    Text("Moving to SD/HD Folder..");
    std::string sd = m_settings.video_download_folder + "/SD", hd = m_settings.video_download_folder + "/HD";
    mkdir(sd.c_str(), 0755);
    mkdir(hd.c_str(), 0755);
    if (!IsSd(item.Format) && !IsHd(item.Format)) return false;
    const std::string folder = SdHdFolder(m_settings, item.Format);
    if (!copies.Done(kHandedSdHd, folder)) {
        // A copy an earlier run made is replaced, never joined by a second.
        std::string target = copies.Choose(
            kHandedSdHd, MakeUniqueFileName((IsSd(item.Format) ? sd : hd) + "/" + item.file_name, overwrite), placed);
        if (!copies.Copy(kHandedSdHd, placed, target)) {
            const int error = errno;
            WriteLogError("CDLGDOWNLOAD: Unable to copy " + placed + " to " + target + ": " + std::strerror(error) +
                              NoSpaceNote(FolderOfPath(target), error) + NoFolderNote(FolderOfPath(target)),
                          PLENK_LOCATION(kUnit));
            target.clear();
        }
        copies.Finish(kHandedSdHd, target);
    }
    const std::string copy = copies.DoneFile(kHandedSdHd, folder);
    if (copy.empty()) return false;
    videoPath = copy;
    if (copies.Done(kHandedSdHdXml, folder)) {
        xmlPath = copies.DoneFile(kHandedSdHdXml, folder);
    } else if (m_settings.download_xml_to_asset && !xmlPath.empty()) {
        // Noted with its bytes: once the copy is there and its source gone, only they tell it as this step's.
        const std::string xmlTarget = copies.Choose(
            kHandedSdHdXml,
            MakeUniqueFileName(VideoDeliveryXmlName(m_settings.download_xml_format, videoPath), overwrite), xmlPath,
            HandedCopies::BytesAt(xmlPath));
        bool moved = xmlTarget == xmlPath;
        if (!moved && copies.Copy(kHandedSdHdXml, xmlPath, xmlTarget)) {
            copies.RemoveMoved(kHandedSdHdXml, xmlPath, xmlTarget);
            moved = true;
        } else if (!moved) {
            // A run killed after its first place went left the copy only.
            moved = errno == ENOENT && access(xmlTarget.c_str(), F_OK) == 0;
        }
        if (moved) {
            xmlPath = xmlTarget;
            RecordHandedStep(m_settings.home_folder, *m_item, kHandedDescribed, placed, xmlPath);
        }
        copies.Finish(kHandedSdHdXml, moved ? xmlTarget : xmlPath);
    }
    return true;
}

// The video's closed captions over the socket route, beside the video under
// its name. The caption is a side file: the video stays delivered whatever
// happens to it, and the row and a warning say what did.
std::string DeliveryProcessor::FetchCaption(const std::string& videoPath, HandedCopies& copies)
{
    const DownloadItem& item = *m_item;
    const CaptionItem& caption = item.caption;
    if (copies.Done(kHandedCaption, FolderOfPath(videoPath))) return {};
    Text("Downloading SCC File..");
    SocketDownload download(SocketSession(), m_fetchCancel, nullptr);
    TransferFile source;
    source.serverHost = item.ManagerDownloadHost;
    source.serverPort = item.ManagerDownloadPort;
    source.serverFileName = caption.server_file_name;
    source.metaTypeId = caption.MetaTypeID;
    source.fileLocation = caption.IsOnline;
    source.fileSize = caption.FileSize > 0 ? static_cast<std::int64_t>(caption.FileSize) : -1;
    source.localPath = caption.temporary_path;
    std::string why;
    if (caption.server_file_name.empty() || download.Transfer(source) != TransferResult::Done) {
        WriteLogError("CDLGDOWNLOAD: Downloading of SCC File " + caption.server_file_name + " Failed.",
                      PLENK_LOCATION(kUnit));
        why = "its download failed" + DropCaptionTemporary();
    } else {
        std::string target = copies.Choose(
            kHandedCaption,
            MakeUniqueFileName(WithoutExtension(videoPath) + caption.extension, m_settings.overwrite_file != 0),
            caption.temporary_path);
        WriteLogDebug("CDLGDOWNLOAD: Moving SCC File " + caption.temporary_path + " to " + target,
                      PLENK_LOCATION(kUnit));
        if (!copies.Move(kHandedCaption, caption.temporary_path, target)) {
            const int error = errno;
            if (HoldSameBytes(target, caption.temporary_path)) {
                // Moved onto another file system: the copy is whole beside
                // the video, only its source could not go (that is said).
                DropCaptionTemporary();
            } else {
                WriteLogError("CDLGDOWNLOAD: Moving of SCC File " + caption.temporary_path + " to " + target +
                                  " Failed: " + std::strerror(error) + NoSpaceNote(FolderOfPath(target), error),
                              PLENK_LOCATION(kUnit));
                why = "unable to move it to " + target + ": " + std::strerror(error) + DropCaptionTemporary();
                target.clear();
            }
        }
        copies.Finish(kHandedCaption, target);
    }
    if (!why.empty())
        m_observer.ShowWarningBalloon(WarningBalloonText("Caption Not Placed:", item.Title,
                                                         "The caption of " + videoPath + " is not placed: " + why));
    return why;
}

std::string DeliveryProcessor::DropCaptionTemporary()
{
    const std::string& temporary = m_item->caption.temporary_path;
    // Only ever a file of our own temporary folder (the item's parse sees to that).
    if (!IsPathInside(m_settings.home_folder + "/data/tmp", temporary)) return {};
    struct stat st {};
    if (lstat(temporary.c_str(), &st) != 0) return {};  // nothing arrived
    if (const int error = RemoveFromTmp(temporary); error != 0)
        return "; it stays in " + temporary + ": " + std::strerror(error);
    WriteLogInfo("CDLGDOWNLOAD: Removed " + temporary + " from the temporary folder", PLENK_LOCATION(kUnit));
    return {};
}

void DeliveryProcessor::ProcessImageOrDocument(const std::string& destination)
{
    const DownloadItem& item = *m_item;
    bool image = item.kind == kImageItem;
    // A digest in the reply guards images and documents too: a damaged file
    // is never placed as a complete delivery.
    std::string calculated;
    if (!item.CRCCheck.empty() && VerifyDeliveryMd5(item, m_working, calculated) != 1) {
        WriteLogError("CDLGDOWNLOAD: MD5 Check Failed Given: " + item.CRCCheck + " Calculated: " + calculated,
                      PLENK_LOCATION(kUnit));
        return Fail();
    }
    WriteLogDebug((image ? "CDLGDOWNLOAD: Image File: " : "CDLGDOWNLOAD: Document File: ") + item.display_name,
                  PLENK_LOCATION(kUnit));
    m_observer.StartProcessingAnimation();
    Text("Processing ...");
    std::string placed = MakeUniqueFileName(destination, m_settings.overwrite_file != 0);
    if (!destination.empty() && PlaceWorkingFile(placed)) {
        m_working.clear();
        chmod(placed.c_str(), 0644);
        RecordHandedStep(m_settings.home_folder, *m_item, kHandedPlaced, placed);
        Text("Complete");
        ShowBalloon(image ? item.Artist : std::string());
        SetState(kItemComplete);
        WriteLogDebug("CDLGDOWNLOAD: Complete", PLENK_LOCATION(kUnit));
    } else {
        const std::string note = destination.empty() ? std::string() : NoSpaceNote(FolderOfPath(placed), errno);
        if (image)
            WriteLogDebug("CDLGDOWNLOAD: Failed" + note, PLENK_LOCATION(kUnit));
        else
            WriteLogError("CDLGDOWNLOAD: Failed" + note, PLENK_LOCATION(kUnit));
        Report(true, note);
    }
    m_observer.StopProcessingAnimation();
    Bar(100);
}

}  // namespace plenk
