/*
 * Decides whether a path chosen for upload may become a list row, and gathers the values that row
 * will show and store. InspectFile applies the checks that do not depend on the kind, then passes
 * one record by reference to the check of its kind, which fills it in and answers whether the file
 * stays. A refusal at any stage drops the whole record, so a half-filled one does not reach the
 * caller. The page in the context changes which fields are filled, while the settings switch on
 * the size limit and the video check.
 */
#include "upload/files/FileInspection.h"

#include "core/log/Log.h"
#include "core/media/AudioFileProperties.h"
#include "core/media/CheckMp3File.h"
#include "core/media/MediaFileProperties.h"
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "platform/fs/FileIo.h"
#include "shell/widgets/MessageBoxKinds.h"
#include "upload/files/AddFilesUi.h"
#include "upload/files/FileRecordColumns.h"
#include "upload/files/Mp3Tags.h"

#include <algorithm>

namespace plenk {

namespace {

// Returns false so that a check can show its message and refuse in one return statement. The
// dialog offers OK alone, so its answer is ignored.
bool Refuse(const InspectionContext& context, const std::string& text, int icon)
{
    context.ui->Ask(text, kButtonsOk, icon);
    return false;
}

bool InspectImage(InspectedFile& file, const std::string& name, const InspectionContext& context)
{
    const ImageFileProperties image = GetImageFileProperties(file.path);
    // All three limits must be reached together: 3200 x 3200 at 48 is refused, while 4000 x 3000
    // passes at every resolution because its height stays below 3200.
    if (image.height >= 3200 && image.width >= 3200 && image.resolution >= 48)
        return Refuse(context,
                      "The image you are trying to upload exceeds the maximum size available for upload on PLENK. "
                      "Please reduce the size of the image utilizing a third party utility and try uploading again.",
                      kIconError);
    file.title = image.title.empty() ? name : image.title;
    if (context.page == UploadPageKind::Release) {
        file.artist = "Unknown";
        file.display = file.title + " - " + file.artist;
    } else {
        // The artist stays empty on the order page, which leaves the brand column of the order
        // record empty too.
        file.display = file.title;
    }
    return true;
}

bool InspectVideo(InspectedFile& file, const std::string& name, const InspectionContext& context)
{
    const VideoFileProperties video = GetVideoFileProperties(file.path);
    file.language = video.language;
    file.aspectRatio = video.displayAspectRatio;
    file.frameRateText = video.frameRateText;
    const AgentSettings& settings = *context.settings;
    if (context.page == UploadPageKind::Release) {
        file.length = video.durationText;
    } else {
        // The two pages keep different things in the same field: a release row the exact duration,
        // an order row the spot length it is sorted into.
        file.length = ClipLength(video.durationSeconds);
        // Either setting is enough. The suffix adds a frame count to the duration, so "00:00:30"
        // becomes "00:00:30:00".
        if (settings.ad_autoFill == 1 || settings.ad_length_qualifier == 1)
            file.lengthOfMessage = video.durationText + ":00";
    }
    const bool hd = IsHdVideo(video);
    // The comparison is on the exact text, so "29.97", an empty text and everything else but these
    // two count as NTSC.
    const bool pal = file.frameRateText == "25.00" || file.frameRateText == "50.00";
    // The two flags drive three fields that have to agree: an original width of 1920 at "25.00"
    // gives "BROADCAST_PAL_HD", definition "1" and "PAL HD".
    file.broadcastStandard = std::string("BROADCAST_") + (pal ? "PAL" : "NTSC") + (hd ? "_HD" : "_SD");
    file.definition = hd ? "1" : "2";
    file.videoFormat = std::string(pal ? "PAL" : "NTSC") + (hd ? " HD" : " SD");
    // The check object is used only when the setting is 1, so videoCheck must be set in that case.
    // No message is shown from here when it refuses.
    if (settings.basic_video_qa == 1 && !context.videoCheck->Accept(file.path, video, settings)) return false;
    file.artist = "Unknown";
    file.title = name;
    file.display = file.title + " - " + file.artist;
    return true;
}

bool InspectAudio(InspectedFile& file, const std::string& name, const InspectionContext& context)
{
    const AudioFileProperties audio = GetAudioFileProperties(file.path);
    file.length = audio.DurationText();
    // Only the order record has a column for the message length, and for audio it repeats the
    // duration text.
    if (context.page == UploadPageKind::Order) file.lengthOfMessage = file.length;
    // Thirty seconds itself still brings up the question. The import notice is hidden before the
    // dialog opens. OK only continues to the format checks below, which can still refuse the file.
    if (audio.DurationSeconds <= 30) {
        context.ui->HideImport();
        if (!context.ui->Ask("This file is less than 30 seconds and may not be watermarked correctly when downloaded "
                             "by a user. You may click OK to continue or click cancel and contact PLENK Support for "
                             "alternative solutions.",
                             kButtonsOkCancel, kIconInformation))
            return false;
    }
    if (file.format == "wav") {
        file.language = audio.Language;
        // An order row takes its bit depth from WAV files, a release row from MP3 files further
        // down; the other combinations leave the text empty.
        if (context.page == UploadPageKind::Order) file.bitDepthText = std::to_string(audio.BitDepthBits());
        const int bits = audio.ResolutionBits();
        const int rate = audio.SamplingRateHz();
        // Both the bit depth and the rate must be on the list: 24 bits at 48000 passes, 24 bits at
        // 88200 does not, and 32 bits at 44100 is refused with the same text.
        if ((bits != 16 && bits != 24) || (rate != 44100 && rate != 48000 && rate != 96000)) {
            context.ui->HideImport();
            return Refuse(context, "PLENK does not support the Sample Rate of this WAV: " + name, kIconInformation);
        }
    } else if (file.format == "mp3") {
        if (context.page == UploadPageKind::Release) file.bitDepthText = std::to_string(audio.BitDepthBits());
        // The rate is compared first, so the external checker runs only for files at 44100. An MP3
        // at 48000 is refused although a WAV at that rate passes.
        if (audio.SamplingRateHz() != 44100 || !CheckMp3File(context.checkerFolder, file.path)) {
            context.ui->ShowImportText("PLENK does not support this MP3 Codec: " + name);
            return Refuse(context, "PLENK does not support this MP3 Codec: " + name, kIconInformation);
        }
        // Tags are read only once the codec is accepted; the file name goes along as the second
        // argument.
        const Mp3Tags tags = ReadMp3Tags(file.path, name);
        file.artist = tags.artist;
        file.title = tags.title;
        file.display = file.title + " - " + file.artist;
        // OrderRecord reads none of these fields, so they are filled for the release page alone.
        if (context.page == UploadPageKind::Release) {
            file.album = tags.album;
            file.trackNumber = tags.trackNumber;
            file.composer = tags.composer;
            file.lyricist = tags.lyricist;
            file.publisher = tags.publisher;
            file.isrc = tags.isrc;
            file.year = tags.year;
            file.genre = tags.genre;
        }
        return true;
    }
    // WAV and AIFF: the file name with an unknown artist.
    file.title = name;
    file.artist = "Unknown";
    file.display = file.title + " - " + file.artist;
    return true;
}

}  // namespace

bool IsHdVideo(const VideoFileProperties& video)
{
    // An original width of 0 means there is none to use. A width of 720 is still SD, 1280 is HD.
    const int width = video.widthOriginal != 0 ? video.widthOriginal : video.width;
    return width > 720;
}

// Apart from clips under 15 seconds, which also give "15", a length is rounded down to the nearest
// step: 44 gives "30", 59 gives "45", 299 gives "120". From 300 on the answer stays "300".
std::string ClipLength(std::int64_t seconds)
{
    if (seconds < 30) return "15";
    if (seconds < 45) return "30";
    if (seconds < 60) return "45";
    if (seconds < 120) return "60";
    if (seconds < 300) return "120";
    return "300";
}

std::optional<InspectedFile> InspectFile(const std::string& path, const InspectionContext& context)
{
    const FileNameParts parts = SplitFileName(path);
    InspectedFile file;
    file.path = path;
    // The kind comes from the extension alone; the content is looked at later, by the check of
    // that kind.
    file.kind = KindOfExtension(parts.extension);
    // A pipe, device, socket or folder with a media name is no media file: it
    // is refused like any other unsupported file, before anything opens it.
    const bool regular = platform::IsRegularFile(path);
    if (!regular)
        WriteLogError("PLENK Manager: Create Release Dlg: " + path + " is not a regular file, not added",
                      PLENK_LOCATION(context.page == UploadPageKind::Release ? "DlgUpload" : "DlgUploadAdvertising"));
    if (file.kind == UploadFileKind::Unsupported || !regular) {
        Refuse(context, "'" + parts.extension + "' is an unsupported file type and cannot be uploaded to PLENK.",
               kIconError);
        return std::nullopt;
    }
    const std::int64_t size = std::max<std::int64_t>(GetFileSize64(path), 1);
    const std::int64_t maximum = context.settings->max_upload_size;
    // A maximum of 0 or less means no limit, and a file of exactly the maximum passes. The
    // comparison is in bytes, the message in KB: 10485760 is shown as 10240 KB.
    if (maximum > 0 && size > maximum) {
        Refuse(context,
               "You cannot add this file as it is larger than the maximum allowed upload size of " +
                   std::to_string(maximum / 1024) + " KB",
               kIconError);
        return std::nullopt;
    }
    file.format = parts.extension;
    file.extensionText = "." + parts.extension;
    // Whole KB, rounded down: 1500 bytes show as "1 KB" and 1000 bytes as "0 KB".
    file.sizeText = std::to_string(GetFileSize64(path) / 1024) + " KB";
    context.ui->ShowImportText("Please Wait Adding and\ntesting for compatibility with PLENK: " + parts.name);

    bool accepted = false;
    switch (file.kind) {
        case UploadFileKind::Image:
            accepted = InspectImage(file, parts.name, context);
            break;
        case UploadFileKind::Document:
            // Documents have no refusal of their own. Their artist stays empty, so the row shows
            // the title alone.
            file.title = GetDocumentFileProperties(path);
            if (file.title.empty()) file.title = parts.name;
            file.display = file.title;
            accepted = true;
            break;
        case UploadFileKind::Video:
            accepted = InspectVideo(file, parts.name, context);
            break;
        case UploadFileKind::Audio:
            accepted = InspectAudio(file, parts.name, context);
            break;
        // Already refused above; the case is here so that the switch names the kind, and it would
        // leave accepted false.
        case UploadFileKind::Unsupported:
            break;
    }
    if (!accepted) return std::nullopt;
    return file;
}

}  // namespace plenk
