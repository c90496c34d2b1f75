#include "download/processing/DeliveryProcessor.h"

#include "download/media/MediaStreamProbe.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/PathSafety.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/delivery/DeliveryXml.h"
#include "download/media/Id3Frames.h"
#include "download/media/ImageType.h"
#include "download/media/MediaStreamProbe.h"
#include "download/media/PlenkCartChunk.h"
#include "download/media/XCeedProcessFile.h"
#include "download/processing/DownloadItemState.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/HandedReports.h"
#include "download/processing/ProcessingSteps.h"
#include "download/transfer/SocketDownload.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
constexpr int kImageMetaType = 2432;
constexpr int kUnknownFileType = 10;

bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool IsWavOrMp3(const std::string& extension)
{
    return SameIgnoringCase(extension, ".wav") || SameIgnoringCase(extension, ".mp3");
}

// What a step's log line adds when its file is gone or cannot be used: the
// file and the system's reason, so a vanished file is told apart from a full disk.
std::string FileCause(const std::string& path, int error)
{
    if (error == ENOENT) return ": " + path + " is gone";
    return error == 0 ? std::string() : ": " + path + ": " + std::strerror(error);
}

// A file of ours that could not be removed from data/tmp is said, with the reason.
void SayLeftInTmp(const std::string& path, int error)
{
    WriteLogError(
        "CDLGDOWNLOAD: Unable to remove " + path + ": " + std::strerror(error) + "; it stays in the temporary folder",
        PLENK_LOCATION(kUnit));
}

// Picture bytes of a known format; a file of anything else is no cover.
bool IsImageFile(const std::string& path)
{
    std::string bytes;
    return platform::ReadWholeFile(path, bytes) && ImageMimeType(bytes) != "image/";
}

}  // namespace

int DeliveryProcessor::RemoveFromTmp(const std::string& path)
{
    const int error = platform::UnlinkEntry(path);
    if (error == 0 || error == ENOENT) return 0;
    SayLeftInTmp(path, error);
    return error;
}

DeliveryProcessor::DeliveryProcessor(const AgentSettings& settings, ProcessingObserver& observer,
                                     WatermarkEmbedder& engine, CopyMoveRules& rules, const ProcessingOptions& options)
    : m_settings(settings),
      m_observer(observer),
      m_rules(rules),
      m_watermark(engine, options.watermarkWaits),
      m_library(options.mediaLibraryFolder.empty() ? MediaLibrary::DefaultFolder() : options.mediaLibraryFolder),
      m_mediaProbe(options.mediaProbe.empty() ? MediaProbeBesideProgram() : options.mediaProbe),
      m_mediaProbeTimeLimit(options.mediaProbeTimeLimit)
{
}

void DeliveryProcessor::SetState(int state)
{
    m_item->state = state;
    m_observer.OnItemState(m_row, state);
}

void DeliveryProcessor::Text(const std::string& text) { m_observer.SetProgressText(m_row, text); }

void DeliveryProcessor::Bar(int value) { m_observer.SetProgressPos(m_row, value); }

bool DeliveryProcessor::Run(DownloadItem& item, int row)
{
    m_item = &item;
    m_row = row;
    m_steps = m_step = m_progress = 0;
    m_encrypted.clear();
    m_waitsForLogIn = false;
    SetState(kItemProcessing);
    std::string destination = GetItemDestinationPath(item);

    if (item.handed_step != kHandedTransferred) {
        HandedCopies(m_settings.home_folder, item).SettleRewrite();
        CheckPlacedNotes();
    }
    if (item.handed_step != kHandedTransferred) {
        // An earlier run placed it: only the steps after that are left.
        m_working.clear();
        try {
            FinishPlaced();
        } catch (const std::exception& e) {
            WriteLogFatal("CDLGDOWNLOAD: Processing of " + item.display_name + " failed: " + e.what(),
                          PLENK_LOCATION(kUnit));
        }
        SetState(kItemProcessed);
        m_item = nullptr;
        return !m_waitsForLogIn;
    }

    // The transfer wrote "<name>_<GUID>"; the delivery's own name comes back
    // unless a file of that name is there (never replaced: it is not ours).
    m_working = DownloadedFileName(item.temporary_path);
    if (m_working != item.temporary_path && !platform::RenameNoReplace(item.temporary_path, m_working))
        m_working = item.temporary_path;
    bool encrypted = IsEncryptedDelivery(m_working);

    try {
        if (!item.path_error.empty()) {
            WriteLogError("CDLGDOWNLOAD: Failed", PLENK_LOCATION(kUnit));
            Fail();
        } else if (item.kind == kAudioItem) {
            ProcessAudio(destination, encrypted);
        } else if (item.kind == kVideoItem) {
            ProcessVideo(destination, encrypted);
        } else if (item.kind == kImageItem || item.kind == kDocumentItem) {
            ProcessImageOrDocument(destination);
        }
    } catch (const std::exception& e) {
        // Out of memory or a file-system error in a step: the delivery is dropped, the worker goes on.
        WriteLogFatal("CDLGDOWNLOAD: Processing of " + item.display_name + " failed: " + e.what(),
                      PLENK_LOCATION(kUnit));
        Fail();
    }
    // A plain file decrypted along that no step took (the digest did not match) goes.
    const std::string along = DecryptedAlongPath(item);
    if (!along.empty() && along != m_working) RemoveFromTmp(along);
    // Files handed to the background removal (already under hidden names)
    // go on their own: the next delivery does not wait for their blocks to
    // be freed; a log-off's clean-up and the program's exit wait for them.
    SetState(kItemProcessed);
    m_item = nullptr;
    return !m_waitsForLogIn;
}

void DeliveryProcessor::ProcessAudio(const std::string& destination, bool encrypted)
{
    DownloadItem& item = *m_item;
    HandedCopies copies(m_settings.home_folder, item);
    // The last change of the file an earlier run noted: its digest was checked before the first one.
    const std::string resumed = copies.LastChange();
    Text("Validating Download...");
    std::string calculated;
    if (resumed.empty() && VerifyDeliveryMd5(item, m_working, calculated) != 1) {
        WriteLogError("CDLGDOWNLOAD: MD5 Check Failed Given: " + item.CRCCheck + " Calculated: " + calculated,
                      PLENK_LOCATION(kUnit));
        return Fail();
    }
    WriteLogDebug("CDLGDOWNLOAD: Processing file " + item.display_name + "...", PLENK_LOCATION(kUnit));
    m_observer.StartProcessingAnimation();
    Text("Processing ...");
    m_steps = 2 + (m_settings.add_audio_cartChunk ? 1 : 0) + (m_settings.move_Audio_to_iTunes ? 1 : 0);
    m_step = 100 / m_steps;

    if (!resumed.empty()) GoOnFromChange(copies.DoneFile(resumed, m_settings.home_folder + "/data/tmp"));
    bool decrypted = !resumed.empty() || !encrypted || Decrypt();
    m_observer.StopProcessingAnimation();
    if (!decrypted) {
        WriteLogError("CDLGDOWNLOAD: Failed", PLENK_LOCATION(kUnit));
        return Fail();
    }
    Bar(m_progress = m_step);

    // A WAV or MP3 whose length nothing reads is not delivered. Its digest
    // matched: a size in a header past its end (or one a streaming writer
    // left unset) is no reason to refuse it; its audio is read to the end.
    AudioFileProperties properties;
    if (IsWavOrMp3(item.extension) && !GetAudioPropertiesByStream(m_working, item.extension, properties)) {
        WriteLogError("CDLGDOWNLOAD: " + item.display_name + " is no complete " + item.extension + " file",
                      PLENK_LOCATION(kUnit));
        WriteLogError("CDLGDOWNLOAD: Failed", PLENK_LOCATION(kUnit));
        return Fail();
    }

    // A change noted by an earlier run is not made again, nor any before it.
    auto pending = [&](const std::string& step) {
        bool after = resumed.empty();
        for (const std::string& change : kHandedChanges) {
            if (change == step) return after;
            if (change == resumed) after = true;
        }
        return true;
    };
    if (pending("mark") && !Watermark(properties, copies)) {
        if (m_watermark.SessionExpired() && WaitForNextLogIn()) return;
        WriteLogError("CDLGDOWNLOAD: Failed", PLENK_LOCATION(kUnit));
        return Fail();
    }
    // Once a change is noted the encrypted download is no longer needed; without one it stays until the placement.
    if (!copies.LastChange().empty()) DropEncrypted();
    Bar(m_progress = 2 * m_step);
    chmod(m_working.c_str(), 0644);

    if (m_settings.add_audio_cartChunk && item.extension == ".wav" && pending("cart")) WriteCartChunk(copies);
    if (item.extension == ".mp3" && m_settings.mp3_id3_sync && pending("tags")) TagMp3(destination, copies);

    std::string placed = MakeUniqueFileName(destination, m_settings.overwrite_file != 0);
    if (destination.empty() || !PlaceWorkingFile(placed)) {
        const int error = errno;
        const bool gone = access(m_working.c_str(), F_OK) != 0 && errno == ENOENT;
        const std::string noSpace =
            gone || destination.empty() ? std::string() : NoSpaceNote(FolderOfPath(placed), error);
        WriteLogError(
            "CDLGDOWNLOAD: Failed To Move The Complete Download!" + (gone ? FileCause(m_working, ENOENT) : noSpace),
            PLENK_LOCATION(kUnit));
        return Fail(noSpace);
    }
    m_working.clear();
    RecordHandedStep(m_settings.home_folder, item, kHandedPlaced, placed);
    DropEncrypted();
    FinishPlacedAudio(placed, properties);
}

// The steps after the placement that an earlier run did not finish. The file
// has been delivered: whatever of them fails, the delivery is complete.
void DeliveryProcessor::FinishPlaced()
{
    DownloadItem& item = *m_item;
    const HandedCopies::NotedPlace place = HandedCopies(m_settings.home_folder, item).Placed(PlacedFolders());
    const std::string placed = place.path;
    m_observer.StartProcessingAnimation();
    Text("Processing ...");
    m_steps = 2 + (m_settings.add_audio_cartChunk ? 1 : 0) + (m_settings.move_Audio_to_iTunes ? 1 : 0);
    m_step = 100 / m_steps;
    // A rewrite of its delivery XML that a kill cut short left its temporary file beside it.
    const std::string xml = placed.empty() ? std::string() : NotedXml(placed).path;
    if (!xml.empty()) platform::RemoveStaleTempFiles(xml, LogTempRemovals("CDLGDOWNLOAD: ", kUnit));
    // A move across file systems killed before it removed its source left the working file.
    RemoveLeftInTmp({});
    // A video copied into its SD/HD folder may have left its first place already.
    const std::string present = item.kind == kVideoItem && !placed.empty() ? VideoNow(placed) : placed;
    struct stat st {};
    if (placed.empty()) {
        // Most likely its own place, but nothing proves that the file there is
        // the delivery's: no step replaces or removes it.
        WriteLogError("CDLGDOWNLOAD: The remaining steps of " + item.display_name + " are left out: its noted place " +
                          place.why,
                      PLENK_LOCATION(kUnit));
        Text("Complete");
    } else if (stat(present.c_str(), &st) != 0) {
        WriteLogError(
            "CDLGDOWNLOAD: The remaining steps of " + item.display_name + " are left out" + FileCause(present, errno),
            PLENK_LOCATION(kUnit));
        Text("Complete");
    } else if (item.kind == kAudioItem) {
        m_observer.StopProcessingAnimation();
        Bar(m_progress = (m_steps - (m_settings.move_Audio_to_iTunes ? 1 : 0)) * m_step);
        AudioFileProperties properties;
        if (IsWavOrMp3(item.extension)) GetAudioPropertiesByStream(placed, item.extension, properties);
        return FinishPlacedAudio(placed, properties);
    } else if (item.kind == kVideoItem) {
        FinishPlacedVideo(placed);
    } else {
        Text("Complete");
    }
    if (!m_waitsForLogIn) {
        SetState(kItemComplete);
        WriteLogDebug("CDLGDOWNLOAD: Complete", PLENK_LOCATION(kUnit));
    }
    m_observer.StopProcessingAnimation();
    Bar(100);
}

std::vector<std::string> DeliveryProcessor::PlacedFolders() const
{
    // Placed in its download folder; once in the media library, its own copy may stay there alone.
    const std::string destination = GetItemDestinationPath(*m_item);
    std::vector<std::string> folders = {FolderOfPath(destination)};
    if (m_item->kind == kAudioItem && m_item->handed_step >= kHandedImported)
        folders.push_back(FolderOfPath(m_library.OwnCopyPath(destination, m_settings.iTunes_Audio_Directory)));
    return folders;
}

std::vector<std::string> DeliveryProcessor::XmlFolders(const std::string& placed) const
{
    // A video's XML may have moved along into its SD/HD folder.
    std::vector<std::string> folders = {FolderOfPath(DeliveryXmlPathFor(m_settings, placed))};
    if (m_item->kind == kVideoItem) folders.push_back(FolderOfPath(VideoNow(placed)));
    return folders;
}

HandedCopies::NotedPlace DeliveryProcessor::NotedXml(const std::string& placed) const
{
    return HandedCopies(m_settings.home_folder, *m_item).Xml(XmlFolders(placed));
}

void DeliveryProcessor::CheckPlacedNotes()
{
    DownloadItem& item = *m_item;
    const std::string number = std::to_string(item.MediaValueID);
    const HandedCopies::NotedPlace place = HandedCopies(m_settings.home_folder, item).Placed(PlacedFolders());
    if (place.path.empty() && !place.older) {
        // Nothing of ours is known to be there: the service is to offer the delivery again.
        WriteLogError(
            "CDLGDOWNLOAD: The noted place of the delivery " + number + " is not taken for the delivery: " + place.why,
            PLENK_LOCATION(kUnit));
        item.path_error = "its noted place is not the delivery's file in its download folder";
        item.handed_step = kHandedTransferred;
        return;
    }
    if (place.path.empty() || item.handed_step < kHandedDescribed) return;
    const HandedCopies::NotedPlace xml = NotedXml(place.path);
    if (!xml.path.empty() && !IsNotedPathInAny(XmlFolders(place.path), xml.path))
        WriteLogInfo("CDLGDOWNLOAD: The delivery XML " + xml.path + " of the delivery " + number +
                         " stays where an earlier run wrote it, outside the folder delivery XMLs go to now",
                     PLENK_LOCATION(kUnit));
    if (!xml.path.empty()) return;
    WriteLogError("CDLGDOWNLOAD: The noted delivery XML of the delivery " + number + " is not taken: " + xml.why +
                      "; it is fetched again",
                  PLENK_LOCATION(kUnit));
    item.handed_step = item.kind == kAudioItem && m_settings.move_Audio_to_iTunes ? kHandedImported : kHandedPlaced;
}

bool DeliveryProcessor::PlaceWorkingFile(const std::string& placed)
{
    // A file found there after a kill is this delivery's only while it is the
    // working file that moved there (or, copied across, holds its bytes).
    HandedCopies copies(m_settings.home_folder, *m_item);
    copies.Choose(kHandedPlacing, placed, m_working);  // a start forgets an earlier run's: always `placed`
    return copies.Move(kHandedPlacing, m_working, placed);
}

bool DeliveryProcessor::Decrypt()
{
    // The transfer decrypted the delivery as it arrived: a plain file there is whole.
    const std::string along = DecryptedAlongPath(*m_item);
    struct stat st {};
    if (!along.empty() && lstat(along.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        m_encrypted = m_working;
        m_working = along;
        return true;
    }
    // Beside the download, where a delivery that waits for the next log-in finds it again.
    std::string output =
        along.empty() ? m_settings.home_folder + "/data/tmp/" + CreateGuidText() + m_item->extension : along;
    // The decryption removes its source: it is given a second name of the
    // encrypted file, so the download itself stays until the mark is done.
    const std::string source = m_working + ".decrypting";
    const bool linked = link(m_working.c_str(), source.c_str()) == 0;
    if (XCeedProcessFile(linked ? source : m_working, output, m_settings.decrypt_pass_phrase) != 1) {
        if (linked) unlink(source.c_str());
        return false;
    }
    if (linked) m_encrypted = m_working;
    m_working = output;
    return true;
}

void DeliveryProcessor::UndoDecryption()
{
    // Decrypted without a second name, the download is gone: its plain file is all there is.
    if (m_encrypted.empty()) return;
    RemoveFromTmp(m_working);
    m_working = m_encrypted;
    m_encrypted.clear();
}

void DeliveryProcessor::DropEncrypted()
{
    if (m_encrypted.empty()) return;
    // Checked, decrypted and marked: no longer needed.
    if (!platform::RemoveInBackground(m_encrypted) && errno != ENOENT) SayLeftInTmp(m_encrypted, errno);
    m_encrypted.clear();
}

// The service refused the session's token in the middle of the delivery:
// that is no failure of the delivery. It waits in its record, its files
// left in data/tmp (which the ending's clean-up keeps for the record), and
// the next session's first check processes it again with the new token.
// Nothing is reported meanwhile, its outcome being unknown; no thread waits,
// so a log-off or exit is never held. Whoever logs in next processes it,
// as after a crash. A delivery without a record could not wait: it fails.
bool DeliveryProcessor::WaitForNextLogIn()
{
    const std::vector<std::string> recorded = HandedDeliveryFiles(m_settings.home_folder);
    if (std::find(recorded.begin(), recorded.end(), m_item->temporary_path) == recorded.end()) return false;
    // Before its placement it starts over from its download (kept beside its
    // plain copy when it is encrypted), which the clean-up keeps for the record.
    if (m_item->handed_step == kHandedTransferred && IsEncryptedDelivery(DownloadedFileName(m_item->temporary_path)) &&
        m_encrypted.empty())
        return false;
    m_waitsForLogIn = true;
    RecordHandedWait(m_settings.home_folder, *m_item);
    WriteLogInfo("CDLGDOWNLOAD: " + m_item->display_name + " waits for the next log-in: the service refused the "
                 "session's token",
                 PLENK_LOCATION(kUnit));
    Text("Waiting for the next log-in...");
    m_observer.OnSessionExpired();
    return true;
}

// True when the file may go on: marked, or too short to need a mark. The
// length is the audio's own (GetAudioPropertiesByStream), which every WAV and MP3
// has by now.
bool DeliveryProcessor::Watermark(const AudioFileProperties& properties, HandedCopies& copies)
{
    const std::string& extension = m_item->extension;
    bool shortEnough = (extension == ".wav" || extension == ".mp3") && properties.DurationSeconds <= 30;
    if (shortEnough) return true;

    WatermarkRequest request;
    if (SameIgnoringCase(extension, ".wav")) {
        request.kind = kWatermarkWav;
    } else if (SameIgnoringCase(extension, ".mp3")) {
        request.kind = kWatermarkMp3;
    } else {
        WriteLogFatal("CDLGDOWNLOAD: Watermark Passed An Unknown FileType " + std::to_string(kUnknownFileType),
                      PLENK_LOCATION(kUnit));
        return false;
    }
    request.input = m_working;
    request.output = m_working + ".wm";
    request.agentToken = m_settings.agent_token;
    request.contactInfoXml = m_settings.contact_info_xml;
    request.mediaValueId = m_item->MediaValueID;
    bool done =
        m_watermark.Embed(request, [this](int percent) { Bar(WatermarkBarValue(m_step, m_progress, percent)); });
    // The marked copy becomes the delivery's file once its note names it.
    return done && TakeChange(copies, "mark", request.output);
}

bool DeliveryProcessor::TakeChange(HandedCopies& copies, const std::string& step, const std::string& changed)
{
    if (!platform::SyncFile(changed)) {
        WriteLogError("CDLGDOWNLOAD: Cannot keep the " + step + " of " + m_item->display_name + FileCause(changed, errno),
                      PLENK_LOCATION(kUnit));
        RemoveFromTmp(changed);
        return false;
    }
    copies.Finish(step, changed);
    const std::string before = m_working;
    m_working = changed;
    // The encrypted download goes its own way (DropEncrypted); any other file before is ours in data/tmp.
    if (before != m_encrypted && IsPathInside(m_settings.home_folder + "/data/tmp", before)) RemoveFromTmp(before);
    return true;
}

void DeliveryProcessor::GoOnFromChange(const std::string& changed)
{
    WriteLogInfo("CDLGDOWNLOAD: " + m_item->display_name + " goes on from its changed file " + changed,
                 PLENK_LOCATION(kUnit));
    // The file as it arrived (and its plain copy), and the changes before it,
    // gave way to the change whose note an earlier run made.
    RemoveLeftInTmp(changed);
    m_working = changed;
}

void DeliveryProcessor::RemoveLeftInTmp(const std::string& keep)
{
    const std::string tmp = m_settings.home_folder + "/data/tmp";
    std::vector<std::string> left = {m_working, m_item->temporary_path, DownloadedFileName(m_item->temporary_path),
                                     DecryptedAlongPath(*m_item)};
    HandedCopies copies(m_settings.home_folder, *m_item);
    for (const std::string& step : kHandedChanges) left.push_back(copies.LeftBehind(step, tmp));
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());  // each said once should it stay
    for (const std::string& path : left)
        if (!path.empty() && path != keep && IsPathInside(tmp, path)) RemoveFromTmp(path);
}

void DeliveryProcessor::WriteCartChunk(HandedCopies& copies)
{
    // Beside the delivery's file, under its own name: the file itself stays
    // as it is until the note names the one with the chunk.
    const std::string target = m_item->temporary_path + ".cart";
    if (WriteWavCartChunkCopy(m_item->Artist, m_item->Title, m_item->Composer, m_item->SongWriter, m_working,
                              target) != 1 ||
        !TakeChange(copies, "cart", target)) {
        const int error = access(m_working.c_str(), F_OK) != 0 ? errno : 0;
        WriteLogError("CDLGDOWNLOAD: Cart Chunk Failed" + FileCause(m_working, error), PLENK_LOCATION(kUnit));
        unlink(target.c_str());
    }
    Bar(m_progress = 3 * m_step);
}

TransferSession DeliveryProcessor::SocketSession() const
{
    return TakeTransferSession(m_settings, GetConnectionSettings());
}

std::string DeliveryProcessor::FetchPrimaryImage()
{
    const DownloadItem& item = *m_item;
    if (!m_settings.mp3_id3_image_sync || item.PrimaryGfx.empty() ||
        SameIgnoringCase(item.PrimaryGfx, "No Primary Image"))
        return {};
    std::string name = PrimaryImageFileName(item.PrimaryGfx);
    if (name.empty()) return {};
    std::string folder = m_settings.audio_download_folder + "/Artwork/";
    TransferFile image;
    image.serverHost = item.ManagerDownloadHost;
    image.serverPort = item.ManagerDownloadPort;
    image.serverFileName = name;
    image.metaTypeId = kImageMetaType;
    image.fileSize = -1;
    SocketDownload download(SocketSession(), m_fetchCancel, nullptr);
    if (download.DownloadPrimaryImage(image, folder) != TransferResult::Done) return {};
    return folder + name;
}

// Tags the MP3 while it is still in the temporary folder, so the download
// folder only ever sees the finished file.
void DeliveryProcessor::TagMp3(const std::string& destination, HandedCopies& copies)
{
    const DownloadItem& item = *m_item;
    std::string image = FetchPrimaryImage(), error;
    if (!image.empty() && !IsImageFile(image)) {
        WriteLogFatal("CDLGDOWNLOAD: ID3 Tag of MP3 " + destination + " threw an error " + image + " is no image",
                      PLENK_LOCATION(kUnit));
        unlink(image.c_str());  // so no later delivery of the release takes it for the cover
        image.clear();
    }
    Id3DeliveryFields fields{item.Title,    item.Artist,         item.Length,        item.TrackNumber, item.Album,
                             item.Composer, item.CopyrightOwner, item.CopyrightDate, item.ISRC};
    // The tagged copy is a file of its own until its note names it.
    const std::string tagged = item.temporary_path + ".tags";
    const bool written = WriteDeliveryId3Tag(m_working, fields, image, error, tagged);
    if (!written)
        WriteLogFatal("CDLGDOWNLOAD: ID3 Tag of MP3 " + destination + " threw an error " + error,
                      PLENK_LOCATION(kUnit));
    // Only the picture was missing: the text frames are written all the same.
    if (access(tagged.c_str(), F_OK) == 0 && !TakeChange(copies, "tags", tagged)) unlink(tagged.c_str());
}

std::string DeliveryProcessor::FetchDeliveryXml(const std::string& placed)
{
    DownloadItem& item = *m_item;
    const std::string earlier = XmlWrittenBefore(placed);
    if (!earlier.empty() || item.handed_step >= kHandedDescribed) {
        Text("Complete");
        return earlier;
    }
    Text("Downloading XML...");
    bool expired = false;
    std::string written = WriteDeliveryXml(placed, 0, expired);
    if (expired && WaitForNextLogIn()) return {};
    Text(written.empty() ? "XML Download Failed" : "Complete");
    if (!written.empty()) RecordHandedStep(m_settings.home_folder, item, kHandedDescribed, placed, written);
    return written;
}

std::string DeliveryProcessor::DeliveryXmlOf(const std::string& placed, bool wanted)
{
    if (wanted) return FetchDeliveryXml(placed);
    Text("Complete");
    return XmlWrittenBefore(placed);
}

std::string DeliveryProcessor::XmlWrittenBefore(const std::string& placed)
{
    DownloadItem& item = *m_item;
    if (item.handed_step >= kHandedDescribed) return NotedXml(placed).path;
    // An earlier run killed after the write put it in place: the file there
    // holds the bytes noted for it, so the XML is written and is not asked
    // for again (an answer refused now would leave it naming a place its
    // file then leaves, as the SD/HD folder and the Move rules take it along
    // only once it is known as written). That holds in a folder the XML
    // folder setting no longer names too, and whether XMLs are wanted now or
    // not: a second XML, or none rewritten, would leave it naming a place its file leaves.
    HandedCopies copies(m_settings.home_folder, item);
    const std::string folder = FolderOfPath(DeliveryXmlPathFor(m_settings, placed));
    std::string earlier = copies.WrittenWhole(kHandedXml);
    if (earlier.empty()) earlier = copies.Arrived(kHandedXml, folder);
    if (earlier.empty()) return {};
    WriteLogInfo("CDLGDOWNLOAD: The delivery XML " + earlier + " that an earlier run wrote is taken as it stands" +
                     (IsNotedPathIn(folder, earlier) ? "" : ", where delivery XMLs no longer go (now " + folder + ")"),
                 PLENK_LOCATION(kUnit));
    RecordHandedStep(m_settings.home_folder, item, kHandedDescribed, placed, earlier);
    return earlier;
}

std::string DeliveryProcessor::WriteDeliveryXml(const std::string& mediaPath, int schemaId, bool& expired)
{
    const DownloadItem& item = *m_item;
    HandedCopies copies(m_settings.home_folder, *m_item);
    const std::string fresh =
        MakeUniqueFileName(DeliveryXmlPathFor(m_settings, mediaPath), m_settings.overwrite_file != 0);
    // Its name and bytes are noted before it takes that name, so a run killed
    // after the write takes the file for its own, never writing a second.
    std::string written;
    const auto write = [&](const std::string& text, std::string* error) {
        written = copies.WriteNew(kHandedXml, fresh, text, error);
        return !written.empty();
    };
    if (DownloadDeliveryXmlTo(m_settings, fresh, item.ReleaseID, item.MediaID, mediaPath, item.MetaTypeID, schemaId,
                              item.DownloadFormatID, &expired, write)
            .empty())
        return {};
    return written;
}

void DeliveryProcessor::ShowBalloon(const std::string& artist)
{
    if (m_settings.show_ballon_alerts)
        m_observer.ShowDownloadCompleteBalloon(DownloadCompleteBalloonText(m_item->Title, artist));
}

// After the move: media library, delivery XML, rules, balloon. The file
// has been delivered, so the item is complete whatever of this fails.
void DeliveryProcessor::FinishPlacedAudio(const std::string& placed, const AudioFileProperties& properties)
{
    const DownloadItem& item = *m_item;
    HandedCopies copies(m_settings.home_folder, *m_item);  // the rules, noted one by one
    const bool xmlWanted = m_settings.download_xml && item.has_release;
    std::string xml;  // the delivery XML this delivery wrote, which a move rule rewrites
    if (m_settings.move_Audio_to_iTunes) {
        Text("Importing to iTunes...");
        MediaLibraryTrack track{item.Title,
                                item.Artist,
                                item.Album,
                                item.Genre,
                                MediaLibraryNumber(item.TrackNumber),
                                MediaLibraryNumber(item.DiscNumber),
                                properties.opened ? properties.DurationSeconds : -1};
        // The download is removed after the import only when the library holds a copy of its own.
        bool removeDownload = m_settings.iTunes_remove_Audio_download != 0;
        std::string listed;
        // An earlier run imported it already, and named the file that stays.
        const bool imported = item.handed_step >= kHandedImported;
        // Killed between that note and the removal of the download: the download goes now.
        const std::string download = imported && removeDownload
                                         ? copies.Arrived(kHandedPlacing, FolderOfPath(GetItemDestinationPath(item)))
                                         : std::string();
        if (imported && removeDownload && !download.empty() && download != placed &&
            !DeleteFileByName(download) && errno != ENOENT)
            WriteLogError("CDLGDOWNLOAD: Unable to remove " + download + FileCause(download, errno),
                          PLENK_LOCATION(kUnit));
        // What the library is to list is noted first: a run killed before the import was noted may have listed it.
        std::string chosen;
        if (!imported)
            chosen = copies.Choose(
                "library", removeDownload ? m_library.OwnCopyPath(placed, m_settings.iTunes_Audio_Directory) : placed,
                placed);
        if (imported || m_library.AddTrack(placed, track, m_settings.iTunes_Audio_Directory, removeDownload, listed,
                                           chosen) == MediaLibrary::kImported) {
            Bar(m_steps * m_step);
            // Once the download is removed, the library's copy is the delivered file.
            std::string delivered = placed;
            if (!imported && removeDownload && listed != placed) {
                // Noted first: a run killed in between goes on with the copy that stays.
                RecordHandedStep(m_settings.home_folder, *m_item, kHandedImported, listed);
                DeleteFileByName(placed);
                delivered = listed;
            } else if (!imported) {
                RecordHandedStep(m_settings.home_folder, *m_item, kHandedImported, placed);
            }
            xml = DeliveryXmlOf(delivered, xmlWanted);
            if (m_waitsForLogIn) return;
            ShowBalloon(item.Artist);
            SayMoveLeftAsCopy(m_rules.ApplyAudioPreferences(m_settings, item.DownloadFormatID, delivered, xml,
                                                            item.file_name, &copies),
                              delivered);
        } else {
            Text("Import to iTunes Failed");
            SetState(kItemComplete);
            xml = DeliveryXmlOf(placed, xmlWanted);
            if (m_waitsForLogIn) return;
            if (xmlWanted && !xml.empty()) SetState(kItemComplete);
            SayMoveLeftAsCopy(
                m_rules.ApplyAudioPreferences(m_settings, item.DownloadFormatID, placed, xml, item.file_name, &copies),
                placed);
            ShowBalloon(item.Artist);
        }
    } else {
        xml = DeliveryXmlOf(placed, xmlWanted);
        if (m_waitsForLogIn) return;
        SayMoveLeftAsCopy(
            m_rules.ApplyAudioPreferences(m_settings, item.DownloadFormatID, placed, xml, item.file_name, &copies),
            placed);
        ShowBalloon(item.Artist);
    }
    SetState(kItemComplete);
    WriteLogDebug("CDLGDOWNLOAD: Complete", PLENK_LOCATION(kUnit));
    Bar(100);
}

// The file is delivered either way: the row says why it stayed in its first place.
void DeliveryProcessor::SayMoveLeftAsCopy(const std::string& why, const std::string& stays)
{
    if (why.empty()) return;
    Text("Complete (the move is left as a copy: " + why + ")");
    WarnMoveLeftAsCopy(why, stays);
}

// The row goes with the window at the cycle's end; the user still has to
// learn that the file is in its first place and the rule's folder holds a copy.
void DeliveryProcessor::WarnMoveLeftAsCopy(const std::string& why, const std::string& stays)
{
    if (why.empty()) return;
    m_observer.ShowWarningBalloon(WarningBalloonText(
        "Move Left As Copy:", m_item->Title, stays + " stays where it is; the move is left as a copy: " + why));
}

// A delivery that cannot be delivered: the service hears of it while the
// file is still in the temporary folder, then the file goes.
void DeliveryProcessor::Report(bool removeWorking, const std::string& cause)
{
    const OutcomeReport failed{DeliveryOutcome::Failed, 0, m_item->MediaValueID, m_item->ReleaseID};
    if (SendHandedReport(m_settings.home_folder, m_settings.agent_token, m_settings.contact_info_xml, failed) ==
        TokenExpired)
        m_observer.OnReportRefused();
    // Only ever a file of our own temporary folder.
    if (removeWorking && !m_working.empty() && IsPathInside(m_settings.home_folder + "/data/tmp", m_working)) {
        RemoveFromTmp(m_working);
        RemoveFromTmp(m_working + ".wm");
    }
    if (removeWorking) DropEncrypted();
    // A full disk is the user's to mend: the row says so, not only the log.
    Text("Failed" + cause);
    SetState(kItemFailed);
}

void DeliveryProcessor::Fail(const std::string& cause)
{
    Report(true, cause);
    Bar(100);
}

}  // namespace plenk
