/*
 * Reads one pixel from a decoded planar frame and converts YUV values to RGB. A pixel is marked
 * valid only once all checks have passed, and YuvToRgb turns an invalid one into an invalid RGB
 * pixel.
 */
#include "qaprobe/YUVHelper.h"

#include "qaprobe/KFVideoStream.h"
#include "qaprobe/PixelFormats.h"

#include <cstdio>

extern "C" {
#include <libavutil/frame.h>
}

YUVPixel YUVHelper::getYUVPixelFromFrame(const KFVideoFrameYUV* frame, int x, int y)
{
    YUVPixel pixel;
    if (!frame || !frame->valid || !frame->frame) return pixel;
    int chromaX = x;
    int chromaY = y;
    switch (qaprobe::Subsampling(frame->pixelFormat)) {
        case 444:
            break;
        case 422:
            // Two neighbouring columns share a chroma sample: x = 4 and x = 5 both read column 2.
            chromaX = x / 2;
            break;
        case 420:
            chromaX = x / 2;
            chromaY = y / 2;
            break;
        default:
            std::printf(
                "YUVHelper::getYUVPixelFromFrame - specified pixel format not supported, expected (444, 422, 420).\n");
            return pixel;
    }
    if (x < 0 || y < 0 || x >= frame->width || y >= frame->height) return pixel;
    const AVFrame* picture = frame->frame;
    // Rows are stepped by linesize, not by width, because a decoder may pad them.
    pixel.Y = picture->data[0][y * picture->linesize[0] + x];
    pixel.U = picture->data[1][chromaY * picture->linesize[1] + chromaX];
    pixel.V = picture->data[2][chromaY * picture->linesize[2] + chromaX];
    pixel.valid = true;
    return pixel;
}

RGBPixel YuvToRgb(int Y, int U, int V, bool valid, float Kb, float Kr)
{
    if (!valid) return RGBPixel();
    return YuvToRgbInline(Y, U, V, Kb, Kr);
}
