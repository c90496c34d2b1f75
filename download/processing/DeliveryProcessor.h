#pragma once
#include "core/media/AudioFileProperties.h"
#include "core/settings/AgentSettings.h"
#include "core/transfer/CancelToken.h"
#include "core/transfer/TransferSession.h"
#include "download/delivery/DownloadItem.h"
#include "download/medialibrary/MediaLibrary.h"
#include "download/processing/CopyMoveRules.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/HandedDeliveries.h"
#include "download/processing/ProcessingObserver.h"
#include "download/processing/WatermarkHandOver.h"
#include "download/transfer/SocketDownload.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace plenk {

struct ProcessingOptions {
    WatermarkWaits watermarkWaits;
    std::string mediaLibraryFolder;  // empty: MediaLibrary::DefaultFolder()
    std::string mediaProbe;          // empty: MediaProbeBesideProgram()
    // Generous: the probe reads only a file's head and one packet.
    std::chrono::milliseconds mediaProbeTimeLimit = std::chrono::seconds(60);
};

// Turns one downloaded delivery into the receiver's file: checks its MD5
// digest, decrypts it, has the watermark embedded, writes the cart chunk or
// the ID3 tag, places it in the download folder under a free name, adds it
// to the media library, fetches its delivery XML and applies the copy and
// move rules. A video also goes to its SD/HD folder with its delivery XML,
// gets its caption and reaches the post-processing folders; images and
// documents are placed as they come. Every intermediate file stays in
// <home>/data/tmp until the finished file is moved into place; a failed
// delivery is reported to the service, and only a download known to be bad
// is removed (a video whose decryption or move failed stays in data/tmp).
// No toolkit: it reports through the observer, and runs on the caller's
// thread (DownloadProcessing gives it the processing worker's).
class DeliveryProcessor final {
public:
    DeliveryProcessor(const AgentSettings& settings, ProcessingObserver& observer, WatermarkEmbedder& engine,
                      CopyMoveRules& rules, const ProcessingOptions& options);

    // Processes one downloaded item (state 2). The item's state goes to 3,
    // then 5 or 7 by the outcome, and ends at 4 whatever happened. Each step
    // finished after the placement is noted in the item's record; an item
    // that an earlier run placed (`handed_step`) gets only the steps left.
    // False when the outcome is not known yet: the service refused the
    // session's token, and the delivery waits in its record for the next
    // log-in (the observer hears `OnSessionExpired`).
    bool Run(DownloadItem& item, int row);

private:
    void ProcessAudio(const std::string& destination, bool encrypted);
    void ProcessVideo(const std::string& destination, bool encrypted);
    void ProcessImageOrDocument(const std::string& destination);
    // What the row says of a placed video beyond "Complete"; empty: nothing.
    struct VideoPlacement {
        std::string moveKept;          // why a move of the video was left as a copy
        std::string captionNotPlaced;  // why its caption is not beside it
    };
    VideoPlacement PlaceVideoFile(const std::string& placed, const std::string& deliveryXml);
    bool PlaceInSdHdFolder(const std::string& placed, std::string& videoPath, std::string& xmlPath,
                           HandedCopies& copies);
    // Empty once the caption is beside the video (or was before), else why
    // not, said in the log and a warning; its temporary file never stays unsaid.
    std::string FetchCaption(const std::string& videoPath, HandedCopies& copies);
    // A caption in data/tmp that is not placed goes; the text the row adds
    // when it stays (empty when it went).
    std::string DropCaptionTemporary();
    // Where a placed video is now: its SD/HD copy once an earlier run made it, else `placed`.
    std::string VideoNow(const std::string& placed) const;
    // The place and the delivery XML that the record of an earlier run names,
    // used only where processing puts them; otherwise the step goes back.
    void CheckPlacedNotes();
    // Where the placement (or the media library's import) puts the file.
    std::vector<std::string> PlacedFolders() const;
    // Where the delivery XML of the file at `placed` goes, or went along with it.
    std::vector<std::string> XmlFolders(const std::string& placed) const;
    // The delivery XML an earlier run wrote for the file at `placed`, as it is checked.
    HandedCopies::NotedPlace NotedXml(const std::string& placed) const;
    TransferSession SocketSession() const;
    // Moves the working file to `placed`, which the delivery's record names first.
    bool PlaceWorkingFile(const std::string& placed);
    bool Decrypt();
    // After Decrypt: false (said) when the plain video is no media of its
    // kind by its content, or could not be checked; the decryption then undone.
    bool DecryptedVideoReads();
    // The plain file goes from data/tmp and the encrypted download is the working file again.
    void UndoDecryption();
    bool Watermark(const AudioFileProperties& properties, HandedCopies& copies);
    // `changed`, written from the working file, becomes the delivery's file:
    // on disk and noted as `step` first, then the file before it goes.
    bool TakeChange(HandedCopies& copies, const std::string& step, const std::string& changed);
    // An earlier run noted a change of the file: the run goes on from `changed`.
    void GoOnFromChange(const std::string& changed);
    // Removes the delivery's own files in data/tmp that an earlier run left (but `keep`).
    void RemoveLeftInTmp(const std::string& keep);
    // The encrypted download, kept until the mark is done, goes.
    void DropEncrypted();
    // Leaves the delivery to the next session when its record holds it; false when it has none.
    bool WaitForNextLogIn();
    void WriteCartChunk(HandedCopies& copies);
    void TagMp3(const std::string& destination, HandedCopies& copies);
    std::string FetchPrimaryImage();
    void FinishPlacedAudio(const std::string& placed, const AudioFileProperties& properties);
    void FinishPlacedVideo(const std::string& placed);
    // A delivery that an earlier run placed: the steps it left.
    void FinishPlaced();
    // The delivery XML beside `placed` (or in the XML folder); the path written, or empty.
    std::string FetchDeliveryXml(const std::string& placed);
    // FetchDeliveryXml when XMLs are `wanted`, else the XML an earlier run wrote (XmlWrittenBefore).
    std::string DeliveryXmlOf(const std::string& placed, bool wanted);
    // The delivery XML an earlier run wrote whole for the file at `placed`
    // (noted as written once found), whatever the settings say now; else empty.
    std::string XmlWrittenBefore(const std::string& placed);
    // Writes the delivery XML of `mediaPath` under the name its record notes
    // for it, chosen (and noted) by the first run that gets here: a run that
    // goes on from a killed one writes onto that same file. The path written,
    // or empty. XmlWrittenBefore comes first.
    std::string WriteDeliveryXml(const std::string& mediaPath, int schemaId, bool& expired);
    // The row says why a move was left as a copy (nothing when `why` is
    // empty), and so does a warning that outlives the row, naming `stays`,
    // the file still in its first place.
    void SayMoveLeftAsCopy(const std::string& why, const std::string& stays);
    void WarnMoveLeftAsCopy(const std::string& why, const std::string& stays);
    void ShowBalloon(const std::string& artist);
    // The failure reported, the row ("Failed" and `cause`) and the state set;
    // the working file removed when asked.
    void Report(bool removeWorking, const std::string& cause = {});
    // Removes a file of the program's own from data/tmp: 0 once it is gone,
    // else the error, said at error level (the file stays).
    static int RemoveFromTmp(const std::string& path);
    void Fail(const std::string& cause = {});

    void SetState(int state);
    void Text(const std::string& text);
    void Bar(int value);

    const AgentSettings& m_settings;
    ProcessingObserver& m_observer;
    CopyMoveRules& m_rules;
    WatermarkHandOver m_watermark;
    MediaLibrary m_library;
    std::string m_mediaProbe;
    std::chrono::milliseconds m_mediaProbeTimeLimit;
    CancelToken m_fetchCancel;  // the cover and caption fetches are never cancelled by the user

    // The current run.
    DownloadItem* m_item = nullptr;
    int m_row = 0;
    std::string m_working;  // the delivery's file in the temporary folder
    // The encrypted download while its plain copy is processed: a delivery
    // that waits for the next log-in starts over from it.
    std::string m_encrypted;
    bool m_waitsForLogIn = false;
    int m_steps = 0;        // steps of this item's bar
    int m_step = 0;         // 100 / steps
    int m_progress = 0;
};

}  // namespace plenk
