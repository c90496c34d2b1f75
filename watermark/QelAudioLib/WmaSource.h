#pragma once
// The FFmpeg state of an open WMA file, shared by the reader (which owns it)
// and the writer (which copies its settings and metadata).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}
#include <cstdint>

namespace qelaudio {

// What `WmaHeaderInfoRecord::profile` points to.
struct WmaProfile {
    AVCodecID codec = AV_CODEC_ID_WMAV2;
    std::int64_t bitRate = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct WmaSource {
    AVFormatContext* format = nullptr;  // also `WmaHeaderInfoRecord::headerInfo`
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool draining = false;
    WmaProfile profile;

    ~WmaSource()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

// The 32 bytes handed out as `WmaMediaType`.
struct WmaMediaTypeRecord {
    std::int32_t codecId, sampleRate, channels, bitsPerSample, bitRate, blockAlign, reserved[2];
};
static_assert(sizeof(WmaMediaTypeRecord) == 32);

}  // namespace qelaudio
