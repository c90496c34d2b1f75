#pragma once
#include "download/delivery/DownloadItem.h"

#include <ctime>
#include <functional>
#include <string>

// Small steps of the processing worker, each on its own so it can be checked alone.
namespace plenk {

// Where a processed file is placed: the destination path for audio and
// video, the destination folder field (which holds the whole target) for
// images and documents, empty for any other kind.
std::string GetItemDestinationPath(const DownloadItem& item);

// The downloaded file's own name: the temporary path cut before its last
// "_" (the transfer appends "_" and a GUID). The temporary path itself when
// the cut would leave no file name.
std::string DownloadedFileName(const std::string& temporaryPath);

// An encrypted delivery carries ".plenk" in its name (not at the start).
bool IsEncryptedDelivery(const std::string& path);

// Where the transfer of an encrypted delivery decrypts it while receiving it:
// beside its temporary file, with the delivery's extension. Empty for a
// delivery that is not encrypted.
std::string DecryptedAlongPath(const DownloadItem& item);

// 1 when the file's MD5 digest equals `expected` (any letter case), else 0.
// `calculated` gets the lower-case digest, empty when the file cannot be read.
int VerifyFileMd5(const std::string& path, const std::string& expected, std::string& calculated);

// VerifyFileMd5 for a delivery's working file: the digest its transfer took
// while writing it, when there is one, stands for reading the file again.
int VerifyDeliveryMd5(const DownloadItem& item, const std::string& path, std::string& calculated);

// Forces the finished working file to disk, then moves it into place and
// flushes the folder's new entry: the one flush a delivery's data gets, so a
// crash never leaves a placed name over data that did not reach the disk, nor
// a placement noted that did not. False when the flush or the move fails.
// `beforeCopy` as MoveFileWithPathLimit takes it.
bool PlaceDurably(const std::string& working, const std::string& placed,
                  const std::function<void()>& beforeCopy = {});

// The delivery XML that was written beside a video: for the generic format
// (0) the video's path without its extension, else the whole path, then ".xml".
std::string VideoDeliveryXmlName(int xmlFormat, const std::string& videoPath);

// "YYYYMMDD,hhmmss,<n>": the name stem of the cart chunk's work files.
std::string CartChunkStamp(std::time_t now);

// "Download Compete:\n" with the title and the artist, one line each; a text
// of 21 characters or more shows its first 17 and "...".
std::string DownloadCompleteBalloonText(const std::string& title, const std::string& artist);

// A warning notice: `heading` (ending in ":"), the title as one line as the
// completion notice cuts it, then `text` whole (it names paths and reasons).
std::string WarningBalloonText(const std::string& heading, const std::string& title, const std::string& text);

// The bar during an engine job: from `progress` (steps done) toward the next step.
int WatermarkBarValue(int step, int progress, int percent);

}  // namespace plenk
