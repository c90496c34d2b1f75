/*
 * Makes test media with sox and ffmpeg and reads stream fields back with ffprobe, each through a
 * shell command line in which the path is quoted. A maker that fails raises a fatal gtest failure,
 * but that leaves just the helper: the calling test carries on.
 */
#include "tests/tools/transcoder/TranscodeMedia.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace plenk::test {

namespace {
// One shell word, whatever the path holds.
std::string Quoted(const std::string& path)
{
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

void MakeToneWav(const std::string& path, double seconds)
{
    int status = -1;
    RunCommand("sox -n -r 44100 -c 2 -b 16 " + Quoted(path) + " synth " + std::to_string(seconds) + " sine 440 2>&1",
               &status);
    ASSERT_EQ(status, 0) << path;
}

void MakeClip(const std::string& path, double seconds, bool interlaced)
{
    const std::string d = std::to_string(seconds);
    // An interlaced clip: two fields per frame, top field first.
    const std::string video = interlaced ? " -vf tinterlace=interleave_top,setfield=tff -flags +ilme+ildct -top 1" : "";
    int status = -1;
    RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=" + d +
                   " -f lavfi -i sine=f=440:duration=" + d + video +
                   " -c:v mpeg2video -q:v 4 -c:a pcm_s16le -shortest " + Quoted(path) + " 2>&1",
               &status);
    ASSERT_EQ(status, 0) << path;
}

std::string ProbeStream(const std::string& path, const std::string& type, const std::string& field)
{
    const std::string text =
        RunCommand("ffprobe -v error -select_streams " + type.substr(0, 1) + ":0 -show_entries stream=" + field +
                   " -of default=noprint_wrappers=1:nokey=1 " + Quoted(path));
    // With no such stream nothing is printed and the result is empty.
    std::string value = text;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

std::string ShippedPresetsPath() { return PLENK_SOURCE_DIR "/tools/transcoder/TranscoderPresets.xml"; }

}  // namespace plenk::test
