#pragma once
#include "upload/transfer/AwardSocketSender.h"

namespace plenk {

class UploadProgress;

// The award editions' workers. Per file: (HOLVEN: the release metadata once)
// digest, manifest and registration; documents and images (the Force
// formats) over the award sender and committed with the Force operation,
// other files committed with the plain operation and moved into the award
// folder under the name the service returned (HOLVEN also collects the media
// IDs for the release commit at the end). Once the user cancelled, later
// files are only marked cancelled.
void ZephUploadThread(UploadProgress& progress, AwardSocketTimings timings = {});
void HolvenUploadThread(UploadProgress& progress, AwardSocketTimings timings = {});

}  // namespace plenk
