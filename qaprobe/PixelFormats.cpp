/*
 * Sorts pixel formats by FFmpeg's constants and descriptors. PlanarTarget first asks Subsampling
 * whether the format is readable as it is, and only otherwise derives an 8-bit target from the
 * descriptor's flags and chroma shifts.
 */
#include "qaprobe/PixelFormats.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace qaprobe {

int Subsampling(int planarFormat)
{
    switch (planarFormat) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
            return 420;
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
            return 422;
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            return 444;
        default:
            return 0;
    }
}

int PlanarTarget(int format)
{
    if (Subsampling(format) != 0) return format;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // Fewer than three components means there is no full set of luma and two chroma channels, as
    // with grey formats.
    if (!desc || desc->nb_components < 3) return AV_PIX_FMT_NONE;
    const auto flags = desc->flags;
    if (!(flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER |
                  AV_PIX_FMT_FLAG_FLOAT)))
        return AV_PIX_FMT_NONE;
    // The shifts are powers of two: 1 and 1 halve chroma both ways, so NV12 becomes YUV420P.
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 1) return AV_PIX_FMT_YUV420P;
    if (desc->log2_chroma_w == 1 && desc->log2_chroma_h == 0) return AV_PIX_FMT_YUV422P;
    if (desc->log2_chroma_w == 0 && desc->log2_chroma_h == 0) return AV_PIX_FMT_YUV444P;
    return AV_PIX_FMT_NONE;
}

}  // namespace qaprobe
