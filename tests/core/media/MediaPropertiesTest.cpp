/*
 * Checks the media property readers against files made on the spot with sox, ffmpeg and lame, so
 * those programs and mediainfo must be installed. Make builds an input inside the test's TempDir,
 * a reader opens it, and the result is compared with a fixed value or with what Inform gets from
 * the mediainfo program. The frame rate and drop frame tests need no file and pass strings
 * straight to the parsing helpers.
 */
#include "core/media/AudioFileProperties.h"
#include "core/media/CheckMp3File.h"
#include "core/media/MediaFileProperties.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// A failed command is recorded without stopping the test, so later expectations run on a missing
// or partial file and may fail too; look at the first failure.
void Make(const std::string& command)
{
    int status = 0;
    RunCommand(command + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << command;
}

// What the mediainfo program reads of the same file.
std::string Inform(const std::string& path, const std::string& what)
{
    // The newline is stripped so the text can equal a std::to_string result. The single quotes
    // keep a path with a space as one argument.
    return RunCommand("mediainfo --Inform='" + what + "' '" + path + "' | tr -d '\\n'");
}

}  // namespace

TEST(MediaPropertiesTest, AudioDurationTextCountsWholeMinutes)
{
    TempDir dir;
    Make("sox -n -r 8000 -c 1 -b 8 " + dir / "long.wav" + " trim 0 3725");
    const AudioFileProperties audio = GetAudioFileProperties(dir / "long.wav");
    ASSERT_TRUE(audio.libraryLoaded);
    EXPECT_EQ(audio.DurationSeconds, 3725);
    EXPECT_EQ(audio.DurationText(), "62:05");
    EXPECT_EQ(audio.SamplingRateHz(), 8000);
    EXPECT_EQ(audio.ResolutionBits(), 8);
}

TEST(MediaPropertiesTest, VideoDurationTextHasHours)
{
    TempDir dir;
    Make("ffmpeg -nostdin -f lavfi -i color=size=16x16:rate=1 -t 3725 -c:v mpeg4 " + dir / "long.mp4");
    const VideoFileProperties video = GetVideoFileProperties(dir / "long.mp4");
    EXPECT_EQ(video.durationSeconds, 3725);
    // 3725 is 1 * 3600 + 2 * 60 + 5 here, while the audio text splits it as 62 * 60 + 5.
    EXPECT_EQ(video.durationText, "01:02:05");
}

TEST(MediaPropertiesTest, VideoPropertiesAgreeWithTheMediainfoProgram)
{
    TempDir dir;
    const std::string clip = dir / "two streams.mov";
    Make(
        "ffmpeg -nostdin -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440 -f lavfi -i "
        "sine=frequency=880 -map 0 -map 1 -map 2 -ac 2 -t 2 -c:v mpeg2video -b:v 1500k -c:a pcm_s16le '" +
        clip + "'");
    const VideoFileProperties video = GetVideoFileProperties(clip);
    EXPECT_EQ(std::to_string(video.width), Inform(clip, "Video;%Width%"));
    EXPECT_EQ(std::to_string(video.height), Inform(clip, "Video;%Height%"));
    EXPECT_EQ(video.scanType, Inform(clip, "Video;%ScanType%"));
    EXPECT_EQ(video.codecId, Inform(clip, "Video;%CodecID%"));
    EXPECT_FALSE(video.codecId.empty());
    // Channels are summed over the streams: two sine inputs, each made stereo by -ac 2, give 2 +
    // 2.
    EXPECT_EQ(video.audioChannels, 4);
    // mediainfo prints the rate once per audio stream and Inform drops the newlines, so two rates
    // run together; the first five digits are the first stream's.
    EXPECT_EQ(std::to_string(video.audioSamplingRate), Inform(clip, "Audio;%SamplingRate%").substr(0, 5));
    EXPECT_EQ(video.frameRateText, "25.00");
    EXPECT_EQ(video.displayAspectRatio, Inform(clip, "Video;%DisplayAspectRatio/String%"));
    // The numeric rate in kb/s, whatever separator the text form uses.
    const long bitRate = std::atol(Inform(clip, "Video;%BitRate%").c_str());
    EXPECT_NEAR(video.bitRate, bitRate / 1000.0, 1);
    // The rate needs four digits for a thousands separator to appear at all, otherwise the check
    // above would prove little.
    EXPECT_GT(video.bitRate, 999);
}

TEST(MediaPropertiesTest, FrameRatesMatchTheBroadcastRowsWithinAHundredth)
{
    // 23.976 gives 23.97, where plain rounding would give 23.98, and an empty value gives 0.00.
    const std::pair<const char*, const char*> cases[] = {
        {"29.970", "29.97"}, {"29.97", "29.97"},  {"59.940", "59.94"}, {"23.976", "23.97"}, {"25.000", "25.00"},
        {"50.000", "50.00"}, {"24.000", "24.00"}, {"30.000", "30.00"}, {"", "0.00"},
    };
    for (auto [value, text] : cases) {
        VideoFileProperties video;
        SetFrameRate(value, video);
        EXPECT_EQ(video.frameRateText, text) << value;
    }
}

TEST(MediaPropertiesTest, DropFrameMarkCountsOnlyAfterTheFirstCharacter)
{
    EXPECT_EQ(DropFrameMark("drop_frame_flag=1"), "");
    // The mark starts at index 15 here, at index 0 in the line above.
    EXPECT_EQ(DropFrameMark("closed_gop=1 / drop_frame_flag=1"), "drop_frame_flag=1");
    EXPECT_EQ(DropFrameMark("x drop_frame_flag=0 drop_frame_flag=1"), "drop_frame_flag=0");
    EXPECT_EQ(DropFrameMark(""), "");
}

TEST(MediaPropertiesTest, ImageBitsPerPixelFromDepthAndColourSpace)
{
    TempDir dir;
    // Bits per pixel are channels times depth: 3 * 8, 3 * 16, and 4 * 8 with alpha counted.
    for (auto [format, bits] : {std::pair{"rgb24", 24}, {"rgb48be", 48}, {"rgba", 32}}) {
        const std::string path = dir / (std::string(format) + ".png");
        Make("ffmpeg -nostdin -f lavfi -i color=size=64x48 -frames:v 1 -pix_fmt " + std::string(format) + " " + path);
        const ImageFileProperties image = GetImageFileProperties(path);
        EXPECT_EQ(image.width, 64) << format;
        EXPECT_EQ(image.height, 48) << format;
        EXPECT_EQ(image.resolution, bits) << format;
    }
}

TEST(MediaPropertiesTest, UnreadableFilesGiveTheDefaults)
{
    TempDir dir;
    WriteFile(dir / "empty.mov", "");
    WriteFile(dir / "junk.wav", "not a wave at all");
    for (const std::string& path : {dir / "empty.mov", dir / "junk.wav", dir / "missing.mp4"}) {
        EXPECT_EQ(GetVideoFileProperties(path).durationText, "") << path;
        // Empty, not the 0.00 that SetFrameRate gives for an empty value.
        EXPECT_EQ(GetVideoFileProperties(path).frameRateText, "") << path;
        EXPECT_EQ(GetAudioFileProperties(path).DurationSeconds, 0) << path;
        EXPECT_EQ(GetImageFileProperties(path).width, 0) << path;
        EXPECT_EQ(GetDocumentFileProperties(path), "") << path;
    }
}

TEST(CheckMp3FileTest, OnlyAConstantBitRateStreamFromTheInstallFolderPasses)
{
    TempDir dir;
    Make("sox -n -r 44100 -c 2 " + dir / "tone.wav" + " synth 3 sine 440");
    Make("lame --quiet -b 128 " + dir / "tone.wav" + " " + dir / "cbr.mp3");
    Make("lame --quiet -V 2 " + dir / "tone.wav" + " " + dir / "vbr.mp3");
    EXPECT_TRUE(CheckMp3File(PLENK_CHECKER_FOLDER, dir / "cbr.mp3"));
    EXPECT_FALSE(CheckMp3File(PLENK_CHECKER_FOLDER, dir / "vbr.mp3"));
    // The file that just passed is used again, so only the folder can cause the refusal.
    EXPECT_FALSE(CheckMp3File(dir.path(), dir / "cbr.mp3"));  // no library there
    EXPECT_FALSE(CheckMp3File("bin", dir / "cbr.mp3"));       // never a relative folder
}
