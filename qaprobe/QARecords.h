#pragma once
// Records and enumerations that cross the library's boundary.
#include <cstdint>

enum class QA_FrameType : std::int32_t { Unknown = 0, Interlaced = 1, Progressive = 2 };

// Lower: bottom field first; Upper: top field first.
enum class QA_FieldType : std::int32_t { Unknown = 0, Lower = 1, Upper = 2 };

// Named by what the audio checks assume of the streams' channels.
enum class QA_StreamSetup : std::int32_t {
    Unsupported = 0,
    OneStreamTwoChannels = 1,
    TwoStreamsOneChannel = 2,
    ThreeStreamsTwoChannels = 3,
    FourStreamsOneChannel = 4,
    EightStreamsOneChannel = 5,
};

struct QA_ChannelLevel {
    float referenceLevel;
    float peakLevel;
    float lowLevel;
    int streamIndex;
    int channelIndex;
    bool pass;
};

// Both blocks come from malloc: the caller hands `levels`, then the record
// itself, to QATester::release.
struct QA_AudioLevels {
    QA_ChannelLevel* levels;
    unsigned count;
    QA_StreamSetup streamSetup;
};

struct QA_ChromaLevel {
    bool pass = false;
    int maxR = INT32_MIN, minR = INT32_MAX;
    int maxG = INT32_MIN, minG = INT32_MAX;
    int maxB = INT32_MIN, minB = INT32_MAX;
    int maxY = INT32_MIN, minY = INT32_MAX;
};

struct QA_GamutLevel {
    bool pass = false;
    int maxR = INT32_MIN, minR = INT32_MAX;
    int maxG = INT32_MIN, minG = INT32_MAX;
    int maxB = INT32_MIN, minB = INT32_MAX;
};

struct QA_AudioLoudness {
    double loudness = 0;
    bool pass = false;
};

struct QA_FrameRate {
    std::int32_t match = 0;
    float declaredRate = 0;
    float measuredRate = 0;
};

struct QA_PullDown {
    int state = 0;
    int cadence = 0;
    float ratio = 0;
    bool pass = false;
};
