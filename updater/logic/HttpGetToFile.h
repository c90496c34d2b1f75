#pragma once
#include "updater/logic/UpdateServerSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace plenk {

// Who the updater's requests go to and what they carry as their user agent.
struct UpdateConnection {
    std::string homeDir;
    std::string agentText;
    UpdateServerSettings server;
};

// One GET whose body becomes a file.
struct FileFetch {
    std::string requestPath;
    std::string localPath;
    // > 0: the body must have exactly this many bytes; none past them is written.
    std::int64_t expectedSize = 0;
    // The answer must announce its length (Content-Length) and deliver exactly that.
    bool requireAnnouncedLength = false;
    // After each piece, with the bytes received so far (on the calling thread).
    std::function<void(std::int64_t received)> onProgress;
    // Run on the whole temporary file before it takes its name; false fails the fetch.
    std::function<bool(const std::string& temporaryPath)> verify;
    // Set by another thread to end the transfer.
    const std::atomic<bool>* cancel = nullptr;
};

// Streams the body into a temporary file beside `localPath` and renames it
// there once it is whole and checked. Any failure (no connection, a status
// other than 200, a body cut short or of the wrong size, a write or close
// error, a refused check) removes the temporary file and returns false; what
// stood at `localPath` before is then left as it was.
bool HttpGetToFile(const UpdateConnection& connection, const FileFetch& fetch);

}  // namespace plenk
