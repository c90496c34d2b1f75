/*
 * Holds one table with the texts, callback and steps that set each check apart, and looks a row up
 * by the number of its CheckId. A course asks for its row once, when it is built, and keeps the
 * reference. Nothing ties the table to the enum but the order, so a new check needs its row at the
 * same place as its enum value.
 */
#include "qaprobe/CheckProfile.h"

namespace qaprobe {

namespace {

constexpr const char* kNoAudioLogged = ": No audio stream.";
// Differs from the logged ending above only in its capitals; Mono and Phase use one for the log
// and the other for the listener.
constexpr const char* kNoAudio = ": No Audio Stream.";
constexpr const char* kNoVideo = ": No video stream.";

// One row a check, in the order of CheckId; a row that names only the two
// "no stream" endings takes every other default.
const CheckProfile* Profiles()
{
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Rows with named fields must list them in the order in which CheckProfile declares
    // them.
    static const CheckProfile profiles[] = {
        {"QALevels", &QAListener::LevelsCallback, kNoAudio, kNoAudio},
        {"QAMono", &QAListener::MonoCallback, kNoAudioLogged, kNoAudio},
        {"QAPhase", &QAListener::PhaseCallback, kNoAudioLogged, kNoAudio},
        {.prefix = "QALoudness",
         .progress = &QAListener::LoudnessCallback,
         .noStreamLog = kNoAudio,
         .noStreamListener = kNoAudio,
         .logsBuffering = false,
         .stoppingText = "",
         .completeText = "QALoudness: Test Complete",
         .closesWindows = false},
        {"QAChroma", &QAListener::ChromaCallback, kNoVideo, ": No video stream"},
        {"QAGamut", &QAListener::GamutCallback, kNoVideo, kNoVideo},
        {.prefix = "QAFieldDominance",
         .progress = &QAListener::FieldDominanceCallback,
         .noStreamLog = kNoVideo,
         .noStreamListener = kNoVideo,
         .startText = "QAFieldDominance: Starting Test..."},
        {.prefix = "QAFramerate",
         .progress = &QAListener::FrameRateCallback,
         .noStreamLog = kNoVideo,
         .noStreamListener = kNoVideo,
         .skipsSlate = false,
         .closesWindows = false},
        {.prefix = "QAPulldown",
         .progress = &QAListener::PullDownCallback,
         .noStreamLog = kNoVideo,
         .noStreamListener = kNoVideo,
         .completeText = ""},
        {"QATearing", &QAListener::TearingCallback, kNoVideo, kNoVideo},
        {.prefix = "QATransition",
         .progress = &QAListener::TransitionCallback,
         .noStreamLog = kNoVideo,
         .noStreamListener = kNoVideo,
         .completeText = ""},
        {.prefix = "QATimecode",
         .progress = &QAListener::TransitionCallback,
         .noStreamLog = kNoVideo,
         .noStreamListener = kNoVideo,
         .skipsSlate = false,
         .stoppingText = "QATransition: Stopping Test...",
         .completeText = ""},
    };
    return profiles;
}

}  // namespace

// The value is used as an index without a range test: Loudness is 3 and takes the fourth row.
const CheckProfile& ProfileOf(CheckId check) { return Profiles()[static_cast<int>(check)]; }

}  // namespace qaprobe
