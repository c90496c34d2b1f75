/*
 * Exercises PacketQueue with real libavcodec packets: order, reference counting, the counters, the
 * wait on an empty queue, and clearing.
 */
#include "qaprobe/PacketQueue.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
}

namespace plenk::test {
namespace {

// Builds a reference-counted packet filled with one byte value, so a test can tell packets apart
// by size and content. The caller frees it with av_packet_free.
AVPacket* Packet(int size, std::uint8_t fill)
{
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, size);
    std::memset(packet->data, fill, size);
    return packet;
}

TEST(PacketQueue, KeepsOrderCopiesAndTheFlushPacket)
{
    PacketQueue queue;
    AVPacket* first = Packet(100, 1);
    AVPacket* second = Packet(50, 2);
    ASSERT_EQ(queue.put(first), 1);
    ASSERT_EQ(queue.put(FlushPacket()), 1);
    ASSERT_EQ(queue.put(second), 1);
    av_packet_free(&first);  // the queue holds references of its own
    av_packet_free(&second);
    EXPECT_EQ(queue.count(), 3);
    // 100 + 50 bytes: the flush packet is one of the three entries counted but adds nothing to the
    // byte size.
    EXPECT_EQ(queue.byteSize(), 150);

    AVPacket* out = av_packet_alloc();
    ASSERT_EQ(queue.get(out), 1);
    EXPECT_EQ(out->size, 100);
    EXPECT_EQ(out->data[99], 1);
    ASSERT_EQ(queue.get(out), 1);
    EXPECT_TRUE(IsFlushPacket(out));
    EXPECT_STREQ(reinterpret_cast<const char*>(out->data), "FLUSH");
    ASSERT_EQ(queue.get(out), 1);
    EXPECT_EQ(out->data[0], 2);
    EXPECT_EQ(queue.byteSize(), 0);
    av_packet_free(&out);
}

TEST(PacketQueue, AnEmptyQueueWaitsTwiceUnlessFinished)
{
    PacketQueue queue;
    AVPacket* out = av_packet_alloc();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.get(out), -1);
    // An open queue gives up with -1 only after about two seconds; once finished it must give the
    // same result within half a second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

    queue.finish();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.get(out), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    AVPacket* packet = Packet(10, 3);
    queue.put(packet);
    queue.flush();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.byteSize(), 0);
    av_packet_free(&packet);
    av_packet_free(&out);
}

}  // namespace
}  // namespace plenk::test
