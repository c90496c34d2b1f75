#pragma once
#include "qaprobe/Export.h"

#include <cstddef>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
class PacketQueue;

// A chunk of decoded sound: packed signed 16-bit (sampleFormat 1) or signed
// 32-bit (2) samples from malloc. From getNextSample the channels are
// interleaved and sampleCount counts the samples of all channels; from
// getSampleChannel it counts one channel's. Empty: data null, count 0.
struct KFAudioSample {
    unsigned char* data = nullptr;
    int sampleFormat = -1;
    int bytesPerSample = 0;
    int sampleCount = 0;
};

// One audio stream of an open file: its packet queue and its decoder, whose
// output is resampled to packed S16 (S32 for sources of more than 16 bits)
// and handed out in chunks of whole sample frames.
class QAPROBE_API KFAudioStream {
public:
    // The largest chunk in bytes, however large the decoder's frames are: a
    // check's work per chunk, and the time until it sees a stop, stay bounded.
    static constexpr int kMaxChunkBytes = 192000;

    KFAudioStream(AVFormatContext* format, AVStream* stream);
    ~KFAudioStream();
    KFAudioStream(const KFAudioStream&) = delete;
    KFAudioStream& operator=(const KFAudioStream&) = delete;

    int getStreamID() const { return m_streamIndex; }
    unsigned getSampleRate() const { return m_sampleRate; }
    long getDuration() const { return m_duration; }
    int getNumberOfChannels() const;

    KFAudioSample getNextSample();
    KFAudioSample getSampleChannel(const KFAudioSample& chunk, unsigned short channel) const;

    PacketQueue* queue() const { return m_queue.get(); }

private:
    bool convert(const AVFrame* frame);
    KFAudioSample nextConvertedChunk();
    bool configureResampler(const AVFrame* frame);

    AVCodecContext* m_decoder = nullptr;
    SwrContext* m_resampler = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_streamIndex;
    long m_duration = 0;
    unsigned m_sampleRate = 0;
    int m_sampleFormat = -1;
    int m_bytesPerSample = 0;
    int m_resamplerInputFormat = -1;
    int m_resamplerChannels = 0;
    bool m_draining = false;
    // The converted frame being handed out, and how much of it is handed out.
    std::vector<unsigned char> m_converted;
    std::size_t m_handedOut = 0;
    int m_convertedChannels = 0;
    std::unique_ptr<PacketQueue> m_queue;
};
