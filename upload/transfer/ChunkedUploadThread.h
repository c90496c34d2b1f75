#pragma once

namespace plenk {

class UploadProgress;

// The chunked web upload's worker: the release (or order) metadata once,
// then per file its registration with manifest and digest, its chunks, and
// its commit or abort. Once the user cancelled, later files are only marked
// Cancelled.
void ChunkedUploadThread(UploadProgress& progress);

}  // namespace plenk
