#pragma once
#include <string>

namespace plenk {

enum class MediaContent {
    Media,       // a kind's container by its bytes, with a packet that decodes
    NotMedia,    // anything else: garbage, another kind, nothing that decodes
    Unreadable,  // no regular file to read, or a kind that is not checked
};

struct MediaJudgement {
    MediaContent content = MediaContent::Unreadable;
    std::string demuxer;  // the one the bytes were given to; empty: none
    int score = 0;        // the probe's confidence in it, up to 100
};

// Judges the file at `path` as one of the kind `extension` ends in (see
// ProbedKinds.h) by its content alone, never by its name: libavformat's probe
// of its first bytes must give it confidently to a demuxer the kind may be
// read by, and one of its audio or video packets must decode to a whole
// frame. ID3v2 tags at its start are passed over by their lengths: what
// follows them is the content. A bare stream (MPEG video, MPEG-4, a program
// stream, MPEG audio) of a frame or a few, whose headers the probe finds in
// order but too few to be sure, is media when every one of its packets
// decodes without a fault. Only the head of the content is read, what the
// container's index points to (a QuickTime index at the end), and a short
// stream to its end. libav's messages are silenced.
MediaJudgement JudgeMediaContent(const std::string& path, const std::string& extension);

}  // namespace plenk
