#pragma once
#include "qaprobe/Export.h"

struct KFVideoFrameYUV;

struct YUVPixel {
    int Y = 0;
    int U = 0;
    int V = 0;
    bool valid = false;
};

struct RGBPixel {
    int R = 0;
    int G = 0;
    int B = 0;
    bool valid = false;
};

class QAPROBE_API YUVHelper {
public:
    // The samples of pixel (x, y) of an 8-bit planar 4:4:4, 4:2:2 or 4:2:0
    // frame; invalid for any other frame or a position outside it.
    static YUVPixel getYUVPixelFromFrame(const KFVideoFrameYUV* frame, int x, int y);
};

// Video-range YUV to RGB with the luma weights Kb and Kr, truncated and not
// clamped: values outside 0..255 are what the colour checks look for.
QAPROBE_API RGBPixel YuvToRgb(int Y, int U, int V, bool valid, float Kb, float Kr);
