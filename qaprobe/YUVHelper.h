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

// The conversion of YuvToRgb for a valid pixel, inline for the colour
// checks' per-pixel loops (the same single-precision steps, so the same values).
inline RGBPixel YuvToRgbInline(int Y, int U, int V, float Kb, float Kr)
{
    // Single precision throughout: 235 then gives exactly 255.
    const float s = 255.0f / 219.0f;
    const float t = 255.0f / 112.0f;
    const float y = static_cast<float>(Y - 16);
    const float u = static_cast<float>(U - 128);
    const float v = static_cast<float>(V - 128);
    RGBPixel rgb;
    rgb.R = static_cast<int>(s * y + t * (1 - Kr) * v);
    rgb.G = static_cast<int>(s * y - t * Kb * (1 - Kb) / (1 - Kb - Kr) * u - t * Kr * (1 - Kr) / (1 - Kb - Kr) * v);
    rgb.B = static_cast<int>(s * y + t * (1 - Kb) * u);
    rgb.valid = true;
    return rgb;
}
