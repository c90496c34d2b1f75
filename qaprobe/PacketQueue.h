#pragma once
#include "qaprobe/Export.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct AVPacket;

// The packet whose arrival tells a consumer to flush its decoder; its data
// is the static text "FLUSH".
QAPROBE_API const AVPacket* FlushPacket();
QAPROBE_API bool IsFlushPacket(const AVPacket* packet);

// One stream's queue of demultiplexed packets between the buffering thread
// and the check's thread.
class QAPROBE_API PacketQueue {
public:
    PacketQueue();
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Queues a reference to `packet` (the flush packet as itself): 1, or a
    // negative value when no reference could be made.
    int put(const AVPacket* packet);
    // The oldest packet moved into `out`: 1; -1 when the queue stayed empty
    // through two one-second waits, or at once when it is empty and finished.
    int get(AVPacket* out);
    void flush();
    // No packet will follow: consumers of an empty queue stop waiting.
    void finish();
    void reopen();
    bool finished() const;

    int count() const;
    int byteSize() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<AVPacket*> m_packets;
    int m_bytes = 0;
    int m_waits = 0;
    bool m_finished = false;
};
