#pragma once
#include "qaprobe/QAListener.h"

namespace qaprobe {

enum class CheckId {
    Levels,
    Mono,
    Phase,
    Loudness,
    Chroma,
    Gamut,
    FieldDominance,
    FrameRate,
    PullDown,
    Tearing,
    Transition,
    Timecode
};

// What sets one check's course apart from the others: its message prefix,
// its progress slot and the few texts and steps that differ.
struct CheckProfile {
    const char* prefix;
    void (QAListener::*progress)(float);
    const char* noStreamLog;          // ending after the prefix
    const char* noStreamListener;     // ending after the prefix
    const char* startText = nullptr;  // full text; null: prefix + ": Beginning Test."
    bool logsBuffering = true;
    bool skipsSlate = true;
    const char* stoppingText = nullptr;  // full text; null: prefix + ": Stopping Test..."; "": none
    const char* completeText = nullptr;  // full text; null: prefix + ": Test Complete."; "": none
    bool closesWindows = true;
};

const CheckProfile& ProfileOf(CheckId check);

}  // namespace qaprobe
