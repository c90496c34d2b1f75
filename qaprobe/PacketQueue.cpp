/*
 * Passes packets from the thread that reads the file to whoever takes them from a stream's queue,
 * under one mutex. put() stores its own reference to the packet and get() moves it to the caller,
 * waiting a limited time if the queue is empty. A special flush packet travels in order among the
 * others as a marker.
 */
#include "qaprobe/PacketQueue.h"

#include <chrono>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

namespace {

AVPacket MakeFlushPacket()
{
    static char text[] = "FLUSH";
    AVPacket packet{};
    packet.data = reinterpret_cast<uint8_t*>(text);
    packet.pts = packet.dts = AV_NOPTS_VALUE;
    packet.pos = -1;
    return packet;
}

}  // namespace

const AVPacket* FlushPacket()
{
    static const AVPacket packet = MakeFlushPacket();
    return &packet;
}

// The marker is known by the address of its data, not by its text.
bool IsFlushPacket(const AVPacket* packet) { return packet && packet->data == FlushPacket()->data; }

PacketQueue::PacketQueue() = default;

PacketQueue::~PacketQueue() { flush(); }

int PacketQueue::put(const AVPacket* packet)
{
    AVPacket* copy = av_packet_alloc();
    if (!copy) return -1;
    // The marker is copied as a plain struct, since av_packet_ref would duplicate data that has no
    // buffer and so change the address.
    if (IsFlushPacket(packet)) {
        *copy = *FlushPacket();
    } else if (av_packet_ref(copy, packet) < 0) {
        av_packet_free(&copy);
        return -1;
    }
    bool wasEmpty;
    {
        std::lock_guard lock(m_mutex);
        wasEmpty = m_packets.empty();
        m_packets.push_back(copy);
        m_bytes += copy->size;
    }
    if (wasEmpty) m_arrived.notify_one();
    return 1;
}

int PacketQueue::get(AVPacket* out)
{
    std::unique_lock lock(m_mutex);
    m_waits = 0;
    while (m_packets.empty()) {
        // Tested only when empty, so packets queued before finish() are still delivered. Otherwise
        // it gives up after two waits of at most a second each.
        if (m_finished || m_waits >= 2) return -1;
        ++m_waits;
        m_arrived.wait_for(lock, std::chrono::seconds(1));
    }
    AVPacket* first = m_packets.front();
    m_packets.pop_front();
    m_bytes -= first->size;
    lock.unlock();
    // Releases what the caller's packet still held, so it must be a valid packet on entry.
    av_packet_unref(out);
    if (IsFlushPacket(first)) {
        *out = *FlushPacket();
    } else {
        av_packet_move_ref(out, first);
    }
    av_packet_free(&first);
    return 1;
}

void PacketQueue::flush()
{
    std::lock_guard lock(m_mutex);
    for (AVPacket* packet : m_packets) av_packet_free(&packet);  // the flush packet's copy owns no buffer
    m_packets.clear();
    m_bytes = 0;
    m_waits = 0;
}

void PacketQueue::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_arrived.notify_all();
}

void PacketQueue::reopen()
{
    std::lock_guard lock(m_mutex);
    m_finished = false;
}

bool PacketQueue::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

int PacketQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_packets.size());
}

int PacketQueue::byteSize() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}
