/*
 * Checks that the property readers fall back to zeros and empty texts when the mediainfo library
 * cannot be loaded, while the MP3 check still passes. The library name is pointed at a missing
 * path before the first reader is called, and it is not set back.
 */
#include "core/media/AudioFileProperties.h"
#include "core/media/CheckMp3File.h"
#include "core/media/MediaFileProperties.h"
#include "core/media/MediaInfoFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

TEST(MediaWithoutLibraryTest, EveryPropertyFunctionGivesItsDefaultsAndTheMp3CheckStillAnswers)
{
    SetMediaInfoLibraryName("/nonexistent/libmediainfo.so.0");
    TempDir dir;
    int status = 0;
    RunCommand("sox -n -r 44100 -c 2 " + dir / "tone.wav" + " synth 3 sine 440 && lame --quiet -b 128 " +
                   dir / "tone.wav" + " " + dir / "tone.mp3",
               &status);
    // Must stop here on failure: a missing file gives the same defaults, so the checks below would
    // pass for the wrong reason.
    ASSERT_EQ(status, 0);
    const AudioFileProperties audio = GetAudioFileProperties(dir / "tone.wav");
    EXPECT_FALSE(audio.libraryLoaded);
    EXPECT_EQ(audio.DurationSeconds, 0);
    EXPECT_EQ(audio.SamplingRateHz(), 0);
    EXPECT_EQ(audio.DurationText(), "");
    const VideoFileProperties video = GetVideoFileProperties(dir / "tone.wav");
    EXPECT_EQ(video.durationText, "");
    EXPECT_EQ(video.width, 0);
    EXPECT_EQ(GetImageFileProperties(dir / "tone.wav").resolution, 0);
    EXPECT_EQ(GetDocumentFileProperties(dir / "tone.wav"), "");
    EXPECT_TRUE(CheckMp3File(PLENK_CHECKER_FOLDER, dir / "tone.mp3"));
}
