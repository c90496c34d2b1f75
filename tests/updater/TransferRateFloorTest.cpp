// The rate floor of a download, on a clock the test moves.
#include "updater/logic/TransferRateFloor.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plenk;
using namespace std::chrono_literals;

namespace {

struct Piece {
    std::chrono::milliseconds at;  // after the request
    std::int64_t total;            // received by then
};

struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::chrono::milliseconds lastCheck;  // checked every 100 ms up to here (the body's end, if it ends)
    bool below;
};

TEST(TransferRateFloorTest, OnlyAWholeWindowBelowTheFloorFails)
{
    // At 1024 bytes/s over 60 s a window needs 61440 bytes. The 70 KiB bursts bring 71680 each,
    // enough for a window that holds just one of them. The loops below fill three cases by their
    // index, so the order of this table matters.
    std::vector<Case> cases = {
        {"no body yet: the idle limit's case", {}, 200s, false},
        {"60 bytes within the window", {{1s, 1}, {30s, 30}, {59s, 60}}, 59s, false},
        {"a fast big file", {}, 119s, false},
        {"a burst every 50 s, each above the window's need", {}, 250s, false},
        {"60 bytes at one byte every 2 s", {}, 61s, true},
        {"a stall after a burst", {{1s, 100 * 1024}}, 62s, true},
        {"a slow start answered late is judged from its first byte", {{100s, 1}}, 159s, false},
    };
    for (int s = 0; s < 120; ++s) cases[2].pieces.push_back({std::chrono::seconds(s), (s + 1) * 2048});
    for (int k = 0; k < 6; ++k) cases[3].pieces.push_back({std::chrono::seconds(k * 50), (k + 1) * 70 * 1024});
    // Byte b comes at second 2b - 1. By 61 s, a window after the first byte, 31 have come, far
    // below 61440.
    for (int b = 1; b <= 60; ++b) cases[4].pieces.push_back({std::chrono::seconds(2 * b - 1), b});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRateFloor floor({1024, 60s});
        const auto start = TransferRateFloor::Clock::time_point{};
        std::size_t next = 0;
        bool below = false;
        for (auto t = 0ms; t <= c.lastCheck && !below; t += 100ms) {
            // Pieces due at this tick are handed over before the check, as a transfer would report
            // them.
            for (; next < c.pieces.size() && c.pieces[next].at <= t; ++next)
                floor.Received(c.pieces[next].total, start + c.pieces[next].at);
            below = floor.IsBelow(start + t);
        }
        EXPECT_EQ(below, c.below) << floor.Cause();
    }
}

TEST(TransferRateFloorTest, TheCauseNamesTheFloorAndWhatCame)
{
    TransferRateFloor floor({1024, 60s});
    const auto start = TransferRateFloor::Clock::time_point{};
    floor.Received(30, start + 1s);
    // The window starts with the first bytes at 1 s and ends at 61 s. Those 30 bytes are its
    // starting point, not part of it, so the cause reports 0.
    ASSERT_TRUE(floor.IsBelow(start + 61s));
    EXPECT_EQ(floor.Cause(), "the transfer stayed below 1024 bytes/s over 60000 ms (0 bytes in the last window)");
    EXPECT_TRUE(floor.IsBelow(start + 62s)) << "once below, always below";
}

}  // namespace
