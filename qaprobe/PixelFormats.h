#pragma once
// Which decoded pixel formats the checks read, and as what.

namespace qaprobe {

// The 8-bit planar format a picture of `format` is read as: the format
// itself for 8-bit planar 4:2:0, 4:2:2 and 4:4:4 (video or full range); the
// 8-bit planar format of the same subsampling for other planar and
// semi-planar YUV; -1 (AV_PIX_FMT_NONE) for packed, RGB and anything else.
int PlanarTarget(int format);

// Chroma subsampling of an accepted planar format: 420, 422, 444, or 0.
int Subsampling(int planarFormat);

}  // namespace qaprobe
