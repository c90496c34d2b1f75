/*
 * Decodes the video stream into 8-bit planar records and, on request, into BGR pictures.
 * getNextYUVFrame moves packets from the queue to the decoder until a picture comes out, and fill
 * passes that picture on or converts it. getRGBFromYUV works from such a record, and
 * getNextRGBFrame joins the two steps. These methods return a new record even on failure; the
 * caller checks valid and deletes it. seekToMS moves the reader first and then clears the decoder.
 */
#include "qaprobe/KFVideoStream.h"

#include "qaprobe/KFWrap.h"
#include "qaprobe/PacketQueue.h"
#include "qaprobe/PixelFormats.h"

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using qaprobe::PlanarTarget;
using qaprobe::Subsampling;

KFVideoFrameYUV::~KFVideoFrameYUV() { av_frame_free(&frame); }

KFVideoFrameRGB::~KFVideoFrameRGB() { std::free(data); }

// The declared width decides for both dimensions: when it is 0, width and height come from the
// stream's parameters.
KFVideoStream::KFVideoStream(KFWrap* reader, AVFormatContext* format, AVStream* stream,
                             std::pair<int, int> declaredSize)
    : m_reader(reader),
      m_format(format),
      m_streamIndex(stream->index),
      m_width(declaredSize.first ? declaredSize.first : stream->codecpar->width),
      m_height(declaredSize.first ? declaredSize.second : stream->codecpar->height),
      m_queue(std::make_unique<PacketQueue>())
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return;
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder) return;
    m_decoder->thread_count = 0;  // as many decoding threads as the machine has
    // A stream whose pictures grow past the checks' limit later on: those are not decoded.
    m_decoder->max_pixels = qaprobe::kMaxPicturePixels;
    // Opening comes after the thread count and the pixel limit are set, as the decoder sets up its
    // threads when it is opened.
    if (avcodec_parameters_to_context(m_decoder, stream->codecpar) < 0 ||
        avcodec_open2(m_decoder, codec, nullptr) < 0) {
        avcodec_free_context(&m_decoder);
        return;
    }
    // Set only once the decoder is open; getNextYUVFrame and getRGBFromYUV take a null m_stream as
    // the sign that there is none.
    m_stream = stream;
    m_packet = av_packet_alloc();
}

KFVideoStream::~KFVideoStream()
{
    sws_freeContext(m_toPlanar);
    sws_freeContext(m_toBgr);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
}

float KFVideoStream::getFPS() const
{
    if (!m_format) return -1;
    const AVRational rate = m_format->streams[m_streamIndex]->r_frame_rate;
    // The rate is a fraction: 30000/1001 gives about 29.97. A zero denominator means unknown and
    // gives 0, while -1 stands for no open file.
    return rate.den ? static_cast<float>(rate.num) / static_cast<float>(rate.den) : 0.0f;
}

double KFVideoStream::getDurationSeconds() const
{
    if (!m_format) return -1;
    return m_format->duration > 0 ? m_format->duration / 1000000.0 : 0.0;
}

std::int64_t KFVideoStream::getFrameCount() const
{
    if (!m_format) return -1;
    // The number comes from the container, and is 0 where the container gives none.
    return m_format->streams[m_streamIndex]->nb_frames;
}

std::string KFVideoStream::getPixelFormat() const
{
    if (!m_decoder) return "Other";
    // Goes by the planar format that fill hands out, not by the decoder's own.
    switch (Subsampling(PlanarTarget(m_decoder->pix_fmt))) {
        case 420:
            return "YUV420P pixel format.";
        case 422:
            return "YUV422P pixel format.";
        case 444:
            return "YUV444P pixel format.";
        default:
            return "Other";
    }
}

// A record with valid false means the end, a stalled read or a decoder error. After a stall the
// next call can go on; after the end, seekToMS has to come first.
KFVideoFrameYUV* KFVideoStream::getNextYUVFrame()
{
    auto* record = new KFVideoFrameYUV;
    if (!m_stream || !m_packet) return record;
    AVFrame* picture = av_frame_alloc();
    if (!picture) return record;
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder, picture);
        if (received == 0) {
            if (fill(record, picture)) {
                // If fill passed the picture through, the record owns it now. If it converted, the
                // record owns the new frame and the decoded one is released here.
                if (record->frame != picture) av_frame_free(&picture);
                return record;
            }
            // A picture that cannot be used is skipped and the loop goes on to the next, so the
            // caller does not see the gap.
            av_frame_unref(picture);
            continue;
        }
        if (received != AVERROR(EAGAIN) || m_draining) break;
        if (m_queue->get(m_packet) < 0) {
            if (!m_queue->finished()) break;  // a stalled read: the caller tries again
            m_draining = true;                // end of file: collect the pictures the decoder still holds
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        if (IsFlushPacket(m_packet))
            avcodec_flush_buffers(m_decoder);
        else
            avcodec_send_packet(m_decoder, m_packet);  // a packet that does not decode is dropped
        av_packet_unref(m_packet);
    }
    av_frame_free(&picture);
    return record;
}

// Fills the record with `picture` itself or its 8-bit planar conversion;
// false when its format cannot be read as such or the conversion fails.
bool KFVideoStream::fill(KFVideoFrameYUV* record, AVFrame* picture)
{
    const int target = PlanarTarget(picture->format);
    if (target == AV_PIX_FMT_NONE) return false;
    // Takes the decoder's best guess, then the packet's decoding time, then 0. With a time base of
    // 1/90000, a stamp of 180000 gives 2.0 seconds, and pts below becomes 2000000 microseconds.
    std::int64_t stamp = picture->best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) stamp = picture->pkt_dts;
    if (stamp == AV_NOPTS_VALUE) stamp = 0;
    const double seconds = stamp * av_q2d(m_stream->time_base);

    AVFrame* planar = picture;
    if (target != picture->format) {
        // The context is reused while size and formats stay the same, and replaced when a picture
        // differs.
        m_toPlanar = sws_getCachedContext(m_toPlanar, picture->width, picture->height,
                                          static_cast<AVPixelFormat>(picture->format), picture->width, picture->height,
                                          static_cast<AVPixelFormat>(target), SWS_BICUBIC, nullptr, nullptr, nullptr);
        planar = av_frame_alloc();
        if (!planar || !m_toPlanar) {
            av_frame_free(&planar);
            return false;
        }
        // av_frame_get_buffer works out the planes from format, width and height, so these must be
        // set before it.
        planar->format = target;
        planar->width = picture->width;
        planar->height = picture->height;
        if (av_frame_get_buffer(planar, 0) < 0 || av_frame_copy_props(planar, picture) < 0 ||
            sws_scale(m_toPlanar, picture->data, picture->linesize, 0, picture->height, planar->data,
                      planar->linesize) <= 0) {
            av_frame_free(&planar);
            return false;
        }
    }
    planar->pts = static_cast<std::int64_t>(seconds * 1000000.0);
    // The record is written only after the last step that can fail. A false return leaves it as
    // new, so getNextYUVFrame can use it for the next picture.
    record->frame = planar;
    record->width = planar->width;
    record->height = planar->height;
    record->pixelFormat = target;
    record->pts = seconds;
    record->valid = true;
    return true;
}

KFVideoFrameRGB* KFVideoStream::getRGBFromYUV(const KFVideoFrameYUV* frame)
{
    auto* rgb = new KFVideoFrameRGB;
    if (!m_stream || !frame || !frame->valid || !frame->frame) return rgb;
    const int width = frame->width;
    const int height = frame->height;
    // Has its own cached context: sharing m_toPlanar would rebuild it at each switch between the
    // two conversions.
    m_toBgr = sws_getCachedContext(m_toBgr, width, height, static_cast<AVPixelFormat>(frame->pixelFormat), width,
                                   height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, 1);
    if (!m_toBgr || size <= 0) return rgb;
    // The converter's vector code may write up to a block of pixels past the
    // end of a row whose width is not a multiple of its block; the last row
    // has nothing after it but this padding.
    constexpr int kPadding = 256;
    auto* data = static_cast<unsigned char*>(std::malloc(size + kPadding));
    if (!data) return rgb;
    uint8_t* planes[4] = {data};
    // Rows follow each other without gaps, which matches the alignment of 1 in the size above:
    // 1920 x 1080 takes 6220800 bytes.
    int lineSizes[4] = {width * 3};
    sws_scale(m_toBgr, frame->frame->data, frame->frame->linesize, 0, height, planes, lineSizes);
    rgb->data = data;
    rgb->width = width;
    rgb->height = height;
    rgb->pts = frame->pts;
    rgb->valid = true;
    return rgb;
}

KFVideoFrameRGB* KFVideoStream::getNextRGBFrame()
{
    KFVideoFrameYUV* planar = getNextYUVFrame();
    // An invalid planar record gives an invalid RGB one, so no check is needed before the planar
    // one is deleted.
    KFVideoFrameRGB* rgb = getRGBFromYUV(planar);
    delete planar;
    return rgb;
}

void KFVideoStream::seekToMS(unsigned long milliseconds)
{
    m_reader->seekVideo(static_cast<std::int64_t>(milliseconds) * 1000);
    // Follows the reader's seek, so pictures from the old position do not come out after it. It
    // also takes the decoder out of draining; without the reset below, getNextYUVFrame would take
    // no more packets after an end of file.
    if (m_decoder) avcodec_flush_buffers(m_decoder);
    m_draining = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the buffering thread refills the queue
}
