/*
 * Opens a media file, creates its streams and feeds their packet queues from one background
 * thread. bufferLoop reads a packet and route puts it into the queue of its stream, from which the
 * stream's decoder takes it. m_state steers the thread, m_interrupt breaks off a blocking read,
 * and m_demuxMutex keeps reads and seeks apart. m_seekGeneration marks packets that were read
 * before a seek. The thread must be joined before a stream or the file goes away.
 */
#include "qaprobe/KFWrap.h"

#include "platform/fs/FileIo.h"
#include "qaprobe/PacketQueue.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

constexpr int kQueueLimitBytes = 5000000;

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

KFWrap::KFWrap(const std::string& path) : m_path(path)
{
    // Only a regular file: opening a pipe or a device would block the check.
    if (m_path.empty() || !plenk::platform::IsRegularFile(m_path)) return;
    // Sets the log level of libav for the whole process, not just for this file.
    av_log_set_level(AV_LOG_PANIC);
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return;
    // Installed before the file is opened, so that opening and probing go through it too.
    format->interrupt_callback = {&KFWrap::interrupted, this};
    if (avformat_open_input(&format, m_path.c_str(), nullptr, nullptr) < 0) return;  // frees the context
    m_format = format;
    // Reading the stream information may decode a picture: none larger than
    // the checks measure. The size a header declares is kept, as probing
    // clears one it refuses.
    std::vector<AVDictionary*> probeOptions(m_format->nb_streams, nullptr);
    std::vector<std::pair<int, int>> declared;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        av_dict_set_int(&probeOptions[i], "max_pixels", qaprobe::kMaxPicturePixels, 0);
        declared.emplace_back(m_format->streams[i]->codecpar->width, m_format->streams[i]->codecpar->height);
    }
    const int found = avformat_find_stream_info(m_format, probeOptions.data());
    // Freed before the result is looked at, so a failed probe does not leak them.
    for (AVDictionary*& options : probeOptions) av_dict_free(&options);
    if (found < 0) return;
    // Probing can add streams, so there may be more of them than entries in declared; the later
    // ones get 0, 0. Cover art does not count as video, and video streams after the first are
    // passed over.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream* stream = m_format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !m_video && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_video = std::make_unique<KFVideoStream>(this, m_format, stream,
                                                      i < declared.size() ? declared[i] : std::pair{0, 0});
        else if (type == AVMEDIA_TYPE_AUDIO)
            m_audio.push_back(std::make_unique<KFAudioStream>(m_format, stream));
    }
}

KFWrap::~KFWrap()
{
    // The thread uses the streams' queues and the streams point into m_format, so they go in this
    // order.
    joinThread();
    m_video.reset();
    m_audio.clear();
    avformat_close_input(&m_format);
}

// A non-zero answer makes libav give up a blocking call with AVERROR_EXIT.
int KFWrap::interrupted(void* self) { return static_cast<KFWrap*>(self)->m_interrupt ? 1 : 0; }

// Discarding destroys the video stream, so pointers to it become invalid; passing false later does
// not bring it back.
void KFWrap::discardVideo(bool discard)
{
    m_discardVideo = discard;
    if (!discard || !m_video) return;
    // The buffering thread routes packets to the video stream: it is stopped
    // while the stream goes, then goes on where it was.
    const int state = m_state;
    // Worked out before joinThread sets the state to Stopped. A thread that ended at the end of
    // the file has left Stopped behind and is not started again.
    const bool running = m_thread.joinable() && state != Stopped;
    joinThread();
    m_video.reset();
    if (running) {
        m_state = state;
        startThread();
    }
}

KFAudioStream* KFWrap::getAudioStream(unsigned short index) const
{
    return index < m_audio.size() ? m_audio[index].get() : nullptr;
}

void KFWrap::freeSample(KFAudioSample sample)
{
    // The sample comes by value, so the caller's copy still holds the freed pointer afterwards.
    if (sample.sampleCount != 0 && sample.data) std::free(sample.data);
}

void KFWrap::startBuffering()
{
    if (!m_format) return;
    // Only a stopped reader needs a new thread. A paused one is set going again by the new state
    // alone, and one already buffering is left as it is.
    if (m_state.exchange(Buffering) != Stopped) return;
    joinThread();  // one that ended at the end of the file
    // joinThread leaves Stopped behind, and bufferLoop would end at once if it started in that
    // state.
    m_state = Buffering;
    startThread();
    // Let the first packets arrive before decoding starts; a file read to
    // its end already needs no more time.
    std::unique_lock lock(m_endMutex);
    m_endReached.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_ended; });
}

void KFWrap::stopBuffering()
{
    joinThread();
    Sleep(100);
}

bool KFWrap::reachedEnd() const
{
    std::lock_guard lock(m_endMutex);
    return m_ended;
}

void KFWrap::startThread()
{
    // Cleared before the thread starts: a short file may reach its end at once, and clearing later
    // would wipe that out.
    markEnd(false);
    m_thread = std::thread(&KFWrap::bufferLoop, this);
}

void KFWrap::joinThread()
{
    // The state comes first, so the loop ends when the interrupted read returns. The interrupt is
    // lifted after the join, or later reads and seeks would fail.
    m_state = Stopped;
    if (!m_thread.joinable()) return;
    m_interrupt = true;  // a blocking read returns at once
    m_thread.join();
    m_interrupt = false;
}

void KFWrap::markEnd(bool ended)
{
    {
        std::lock_guard lock(m_endMutex);
        m_ended = ended;
    }
    if (ended) m_endReached.notify_all();
}

void KFWrap::bufferLoop()
{
    AVPacket* packet = av_packet_alloc();
    while (packet && m_state != Stopped) {
        if (m_state == Paused) {
            for (int waited = 0; waited < 1000 && m_state == Paused; waited += 10) Sleep(10);
            continue;
        }
        int result;
        std::uint64_t generation;
        {
            // The packet and the generation are taken under one lock, so the number tells which
            // side of a seek the packet was read on.
            std::lock_guard lock(m_demuxMutex);
            result = av_read_frame(m_format, packet);
            generation = m_seekGeneration;
        }
        if (result == AVERROR(EAGAIN)) {
            Sleep(10);
            continue;
        }
        if (result == AVERROR_EXIT || m_state == Stopped) break;  // stopped while reading
        if (result < 0) {
            // An I/O error is retried; the end of the file and other errors finish the queues.
            if (result != AVERROR_EOF && m_format->pb && m_format->pb->error) {
                Sleep(100);  // a failing read: try again until stopped
                continue;
            }
            // The queues are finished before markEnd, so whoever it wakes finds them complete.
            for (auto& audio : m_audio) audio->queue()->finish();
            if (m_video) m_video->queue()->finish();
            int buffering = Buffering;
            m_state.compare_exchange_strong(buffering, Stopped);
            markEnd(true);
            break;
        }
        route(packet, generation);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

void KFWrap::route(const AVPacket* packet, std::uint64_t generation)
{
    PacketQueue* target = nullptr;
    if (m_video && !m_discardVideo && packet->stream_index == m_video->getStreamID()) {
        target = m_video->queue();
    } else if (!m_discardAudio) {
        for (auto& audio : m_audio)
            if (audio->getStreamID() == packet->stream_index) target = audio->queue();
    }
    if (!target) return;
    while (m_state == Buffering && target->byteSize() > kQueueLimitBytes) Sleep(10);
    // Locked only after the wait for room, so a full queue does not hold up a seek. A seek may
    // have come in meanwhile: a packet read at generation 3 is dropped once the number is 4.
    std::lock_guard lock(m_demuxMutex);
    if (generation == m_seekGeneration) target->put(packet);  // else read before a seek
}

void KFWrap::seekVideo(std::int64_t microseconds)
{
    if (!m_format) return;
    // At the end of the file the thread has left its loop, so it must be joined here and started
    // anew below.
    const bool restart = reachedEnd();
    if (restart) joinThread();
    {
        std::lock_guard lock(m_demuxMutex);
        // Stream -1 means the position is in microseconds. The target may be missed by up to
        // INT_MAX microseconds, about 35 minutes, on the late side.
        avformat_seek_file(m_format, -1, INT_MIN, microseconds, microseconds + INT_MAX, 0);
        ++m_seekGeneration;
        // Flushed under the same lock as the new generation, so no packet from the old position
        // can slip in between.
        if (m_video) m_video->queue()->flush();
    }
    if (!restart) return;
    // Takes back the finish() from the end of the file before the new thread puts packets in.
    for (auto& audio : m_audio) audio->queue()->reopen();
    if (m_video) m_video->queue()->reopen();
    m_state = Buffering;
    startThread();
}
