#pragma once
#include "core/http/HttpComm.h"
#include "updater/logic/TransferRateFloor.h"
#include "updater/logic/UpdateServerSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk {

// Who the updater's requests go to, what they carry as their user agent,
// and the slowest download they accept.
struct UpdateConnection {
    std::string homeDir;
    std::string agentText;
    UpdateServerSettings server;
    DownloadRateFloor rateFloor;
};

// Room a download leaves free on its disk, for the log and the settings.
constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{16} << 20;

// Why a file of the listed size is not downloaded at all (empty when it may
// be): a size of 0 or unknown, one above the largest update file the build
// allows (MaxUpdateFileSize), or one above `freeBytes` less kFreeSpaceMargin.
std::string UpdateFileSizeRefusal(std::int64_t listedSize, std::uint64_t freeBytes);
std::int64_t MaxUpdateFileSize();

// The bytes this user may still write on the disk of `folder`; 0 when unknown.
std::uint64_t FreeBytesIn(const std::string& folder);

// One GET whose body becomes a file.
struct FileFetch {
    std::string requestPath;
    std::string localPath;
    // > 0: the body must have exactly this many bytes; none past them is written.
    std::int64_t expectedSize = 0;
    // The answer must announce its length (Content-Length) and deliver exactly
    // that. The announced length counts as the listed size: it is checked
    // (UpdateFileSizeRefusal) before the first byte is written; a refusal is the failure.
    bool requireAnnouncedLength = false;
    // After each piece, with the bytes received so far (on the calling thread).
    std::function<void(std::int64_t received)> onProgress;
    // Run on the whole temporary file before it takes its name; false fails the fetch.
    std::function<bool(const std::string& temporaryPath)> verify;
    // Set by another thread to end the transfer.
    const std::atomic<bool>* cancel = nullptr;
    // Out, when given: why the fetch failed, in words (empty after a cancel).
    std::string* failure = nullptr;
    // Out, when given: the fetch failed because the server sent too slowly.
    bool* tooSlow = nullptr;
};

// Why a streamed GET that ended as `get` and `whole` (SendGetStreamed's
// result) tell brought no whole 200 body; empty when it did.
std::string StreamedGetFailure(const HttpComm::StreamedGet& get, bool whole);

// Holds `get` to `floor`: its body's pieces are counted (after get.onData,
// which `get` must have), and the transfer ends once the floor says it came
// too slowly; floor.FellBelow() then tells so and floor.Cause() why.
void HoldToRateFloor(HttpComm::StreamedGet& get, TransferRateFloor& floor);

// Streams the body into a temporary file beside `localPath` and renames it
// there once it is whole and checked. Any failure (no connection, a status
// other than 200, a body cut short or of the wrong size, a write or close
// error, a refused check, a body slower than the connection's rate floor,
// 120 s without a byte) removes the temporary file and returns false; what
// stood at `localPath` before is then left as it was.
bool HttpGetToFile(const UpdateConnection& connection, const FileFetch& fetch);

}  // namespace plenk
