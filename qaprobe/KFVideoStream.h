#pragma once
#include "qaprobe/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;
class KFWrap;
class PacketQueue;

namespace qaprobe {
// The largest picture the checks measure, 8K (8192 x 4320): what they hold of
// a few pictures stays within a bounded amount of memory. Larger ones are
// refused before the decoder or a check allocates one.
constexpr std::int64_t kMaxPicturePixels = 8192LL * 4320;
}  // namespace qaprobe

// A decoded picture in 8-bit planar YUV (4:2:0, 4:2:2 or 4:4:4, video or
// full range). Deleting the record frees the picture.
struct QAPROBE_API KFVideoFrameYUV {
    ~KFVideoFrameYUV();
    AVFrame* frame = nullptr;
    int width = 0;
    int height = 0;
    bool valid = false;
    double pts = 0;  // seconds
    int pixelFormat = -1;
};

// A picture as BGR24 rows of width * 3 bytes (malloc); deleting the record
// frees them.
struct QAPROBE_API KFVideoFrameRGB {
    ~KFVideoFrameRGB();
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    bool valid = false;
    double pts = 0;
};

// The first video stream of an open file: its packet queue and decoder.
class QAPROBE_API KFVideoStream {
public:
    // declaredSize: width and height as the file's header gives them (0, 0:
    // none), which the stream information may have cleared.
    KFVideoStream(KFWrap* reader, AVFormatContext* format, AVStream* stream, std::pair<int, int> declaredSize);
    ~KFVideoStream();
    KFVideoStream(const KFVideoStream&) = delete;
    KFVideoStream& operator=(const KFVideoStream&) = delete;

    float getFPS() const;
    double getDurationSeconds() const;
    std::int64_t getFrameCount() const;
    std::string getPixelFormat() const;
    // The picture size the file declares; 0 when unknown.
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

    KFVideoFrameYUV* getNextYUVFrame();
    KFVideoFrameRGB* getRGBFromYUV(const KFVideoFrameYUV* frame);
    KFVideoFrameRGB* getNextRGBFrame();
    void seekToMS(unsigned long milliseconds);

    int getStreamID() const { return m_streamIndex; }
    PacketQueue* queue() const { return m_queue.get(); }

private:
    bool fill(KFVideoFrameYUV* record, AVFrame* picture);

    KFWrap* m_reader;
    AVFormatContext* m_format;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_decoder = nullptr;
    SwsContext* m_toPlanar = nullptr;
    SwsContext* m_toBgr = nullptr;
    AVPacket* m_packet = nullptr;
    int m_streamIndex;
    int m_width;
    int m_height;
    bool m_draining = false;
    std::unique_ptr<PacketQueue> m_queue;
};
