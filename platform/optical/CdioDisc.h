#pragma once
// TOC reading and grabbing on an open libcdio handle: the same code serves a
// real drive and a cue/bin image (libcdio's BIN/CUE driver).
#include "platform/optical/OpticalDrive.h"

#include <memory>

typedef struct _CdIo CdIo_t;

namespace plenk::platform {

struct CdioCloser {
    void operator()(CdIo_t* cdio) const;
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

// Opens a device (/dev/sr0) or, for a path ending in ".cue", a cue sheet.
CdioHandle OpenCdio(const std::string& source, std::string& error);

bool ReadCdioToc(CdIo_t* cdio, std::vector<TocEntry>& toc, std::string& error);

// Grabs disc track `number` with full paranoia, as little-endian samples.
bool GrabCdioTrack(CdIo_t* cdio, int number, const SectorSink& sink, const std::atomic<bool>& cancel,
                   const DriveProgress& progress, std::string& error);

}  // namespace plenk::platform
