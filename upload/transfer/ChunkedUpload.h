#pragma once
#include "upload/transfer/ChunkUploadProgress.h"

#include <cstdint>
#include <string>

// The chunked web upload of one file: its bytes in chunks of 2 MiB, each
// written to a chunk file below the home folder, sent as Base64 text with
// its MD5 digest, retried at once up to five times.
namespace plenk {

constexpr std::int64_t kUploadChunkSize = 2097152;

// Chunks of a file of `size` bytes: the size divided by 2 MiB, rounded up.
std::int64_t ChunkCountOf(std::int64_t size);

// 1 when SaveReleaseMetaData accepted the release metadata, else 0.
int SubmitReleaseMetaData(const std::string& agentToken, const std::string& contactInfoXml,
                          const std::string& uploadGuid, const std::string& releaseXml);

enum ChunkedFileResult : int { kChunksFailed = 0, kChunksUploaded = 1, kChunksCancelled = 4 };

struct ChunkedFile {
    std::string agentToken, contactText, uploadGuid, assetGuid, path, homeFolder;
    std::int64_t size = 0;  // as hashed and announced with SaveAssetMetaData
};

// Sends every chunk of the file. 1 when all were accepted (also for an empty
// file), 0 when the file cannot be read whole, is no longer a regular file of
// the announced size (`changed` set), a chunk file cannot be written or a
// chunk was refused five times (its chunk file stays), 4 when the cancel was
// handed over (cleared here).
int UploadFileInChunks(const ChunkedFile& file, ChunkUploadProgress& progress, bool& changed);

// "<home>/data/tmp/upload/chunk/".
std::string ChunkFolder(const std::string& homeFolder);

}  // namespace plenk
