#pragma once
// The chroma and gamut checks' diagnostic pictures, made afresh for each
// frame. They have no effect on any result.
#include "qaprobe/Export.h"

#include <opencv2/core.hpp>

struct KFVideoFrameYUV;

namespace qaprobe {

// "Diamond Display", 512 x 256: every pixel by its G and B (left) and its G
// and R (right); pixels with a component outside 0..255 in white.
QAPROBE_API cv::Mat DiamondImage(const KFVideoFrameYUV& frame);
// "CIE1931 Display", 256 x 256: every pixel at its chromaticity, in its own colour.
QAPROBE_API cv::Mat Cie1931Image(const KFVideoFrameYUV& frame);
// "YCbCr Display", 512 x 256: the Y, Cb and Cr samples across the picture's
// width, white outside the video range.
QAPROBE_API cv::Mat YCbCrImage(const KFVideoFrameYUV& frame);

}  // namespace qaprobe
