#include "qaprobe/CheckProfile.h"

namespace qaprobe {

namespace {

constexpr const char* kNoAudioLogged = ": No audio stream.";
constexpr const char* kNoAudio = ": No Audio Stream.";
constexpr const char* kNoVideo = ": No video stream.";

CheckProfile Audio(const char* prefix, void (QAListener::*progress)(float), const char* noStreamLog)
{
    return {prefix, progress, noStreamLog, kNoAudio};
}

CheckProfile Video(const char* prefix, void (QAListener::*progress)(float))
{
    return {prefix, progress, kNoVideo, kNoVideo};
}

const CheckProfile* Profiles()
{
    static const CheckProfile profiles[] = {
        Audio("QALevels", &QAListener::LevelsCallback, kNoAudio),
        Audio("QAMono", &QAListener::MonoCallback, kNoAudioLogged),
        Audio("QAPhase", &QAListener::PhaseCallback, kNoAudioLogged),
        [] {
            CheckProfile loudness = Audio("QALoudness", &QAListener::LoudnessCallback, kNoAudio);
            loudness.logsBuffering = false;
            loudness.stoppingText = "";
            loudness.completeText = "QALoudness: Test Complete";
            loudness.closesWindows = false;
            return loudness;
        }(),
        [] {
            CheckProfile chroma = Video("QAChroma", &QAListener::ChromaCallback);
            chroma.noStreamListener = ": No video stream";
            return chroma;
        }(),
        Video("QAGamut", &QAListener::GamutCallback),
        [] {
            CheckProfile field = Video("QAFieldDominance", &QAListener::FieldDominanceCallback);
            field.startText = "QAFieldDominance: Starting Test...";
            return field;
        }(),
        [] {
            CheckProfile rate = Video("QAFramerate", &QAListener::FrameRateCallback);
            rate.skipsSlate = false;
            rate.closesWindows = false;
            return rate;
        }(),
        [] {
            CheckProfile pullDown = Video("QAPulldown", &QAListener::PullDownCallback);
            pullDown.completeText = "";
            return pullDown;
        }(),
        Video("QATearing", &QAListener::TearingCallback),
        [] {
            CheckProfile transition = Video("QATransition", &QAListener::TransitionCallback);
            transition.completeText = "";
            return transition;
        }(),
        [] {
            CheckProfile timecode = Video("QATimecode", &QAListener::TransitionCallback);
            timecode.skipsSlate = false;
            timecode.stoppingText = "QATransition: Stopping Test...";
            timecode.completeText = "";
            return timecode;
        }(),
    };
    return profiles;
}

}  // namespace

const CheckProfile& ProfileOf(CheckId check) { return Profiles()[static_cast<int>(check)]; }

}  // namespace qaprobe
