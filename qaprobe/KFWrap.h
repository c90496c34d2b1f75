#pragma once
#include "qaprobe/Export.h"
#include "qaprobe/KFAudioStream.h"
#include "qaprobe/KFVideoStream.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVPacket;

// One open media file: its first video stream, every audio stream, and the
// buffering thread that sorts the file's packets into the streams' queues.
class QAPROBE_API KFWrap {
public:
    enum BufferingState { Stopped = 0, Buffering = 1, Paused = 2 };

    explicit KFWrap(const std::string& path);
    ~KFWrap();
    KFWrap(const KFWrap&) = delete;
    KFWrap& operator=(const KFWrap&) = delete;

    bool isLoaded() const { return m_format != nullptr; }
    void discardVideo(bool discard);
    void discardAudio(bool discard) { m_discardAudio = discard; }

    KFVideoStream* getVideoStream() const { return m_video.get(); }
    KFAudioStream* getAudioStream(unsigned short index) const;
    int getNumberOfAudioStreams() const { return static_cast<int>(m_audio.size()); }
    static void freeSample(KFAudioSample sample);

    void startBuffering();
    void pauseBuffering() { m_state = Paused; }
    void stopBuffering();
    int bufferingState() const { return m_state; }
    // The buffering thread has read the file to its end.
    bool reachedEnd() const;

    // Moves the demultiplexer to `microseconds` and drops the queued video.
    void seekVideo(std::int64_t microseconds);

private:
    void startThread();
    void joinThread();
    void bufferLoop();
    void markEnd(bool ended);
    void route(const AVPacket* packet, std::uint64_t generation);
    static int interrupted(void* self);

    std::string m_path;
    AVFormatContext* m_format = nullptr;
    std::vector<std::unique_ptr<KFAudioStream>> m_audio;
    std::unique_ptr<KFVideoStream> m_video;

    std::atomic<int> m_state{Stopped};
    std::atomic<bool> m_discardVideo{false};
    std::atomic<bool> m_discardAudio{false};
    std::atomic<bool> m_interrupt{false};
    std::thread m_thread;

    std::mutex m_demuxMutex;  // the format context, between reading and seeking
    std::uint64_t m_seekGeneration = 0;

    mutable std::mutex m_endMutex;
    std::condition_variable m_endReached;
    bool m_ended = false;
};
