/*
 * Checks the video reader from opening a file to single pixels, mostly on short clips that ffmpeg
 * makes in a temporary folder. A KFWrap opens the clip, startBuffering sets it reading, and its
 * video stream hands out planar frames until one comes back invalid. Those frames go on to the
 * pixel reader or the BGR conversion. Expected values come from ffmpeg and ffprobe output, from
 * the options a clip was made with, or from a second clip of the same source. The folder is
 * declared before the reader, so the reader is destroyed first.
 */
#include "qaprobe/KFWrap.h"
#include "qaprobe/YUVHelper.h"
#include "tests/qaprobe/MediaFixtures.h"
#include "tests/support/SpecialFiles.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace plenk::test {
namespace {

// Y 16 maps to 0 and 235 to 255. Y 0 gives -16 * 255 / 219 = -18.6, cut to -18. Keeping such
// values lets callers notice levels out of range. U and V at 128 carry no colour, so R, G and B
// come out equal whatever the two weights are.
TEST(YuvToRgb, VideoRangeWithoutClamping)
{
    const RGBPixel black = YuvToRgb(16, 128, 128, true, 0.114f, 0.299f);
    EXPECT_EQ(black.R, 0);
    EXPECT_EQ(black.G, 0);
    EXPECT_EQ(black.B, 0);
    EXPECT_TRUE(black.valid);
    const RGBPixel white = YuvToRgb(235, 128, 128, true, 0.114f, 0.299f);
    EXPECT_EQ(white.R, 255);
    EXPECT_EQ(white.G, 255);
    EXPECT_EQ(white.B, 255);
    const RGBPixel below = YuvToRgb(0, 128, 128, true, 0.114f, 0.299f);
    EXPECT_EQ(below.R, -18);
    EXPECT_EQ(below.G, -18);
    EXPECT_EQ(below.B, -18);
    // An invalid pixel is not converted: these values would otherwise give an R of about 53, not
    // 0.
    const RGBPixel invalid = YuvToRgb(100, 100, 100, false, 0.114f, 0.299f);
    EXPECT_FALSE(invalid.valid);
    EXPECT_EQ(invalid.R, 0);
}

// Starts the reader and returns its first picture, so it is meant to be called once per reader.
// The caller owns the returned frame, which may be invalid but is looked at without a null check.
KFVideoFrameYUV* FirstFrame(KFWrap& reader)
{
    reader.discardAudio(true);
    reader.startBuffering();
    return reader.getVideoStream()->getNextYUVFrame();
}

TEST(VideoReader, BgrEqualsFfmpegBicubicScaling)
{
    TempDir dir;
    const std::string media =
        Ffmpeg(dir, "clip.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -pix_fmt yuv420p -c:v libx264");
    // The raw bytes of one picture arrive on standard output. The log level keeps ordinary
    // messages out, and -nostdin stops ffmpeg from reading the terminal.
    const std::string reference = RunCommand("ffmpeg -nostdin -v error -i '" + media +
                                             "' -frames:v 1 -pix_fmt bgr24 -sws_flags bicubic -f rawvideo -");
    KFWrap reader(media);
    std::unique_ptr<KFVideoFrameYUV> planar(FirstFrame(reader));
    ASSERT_TRUE(planar->valid);
    std::unique_ptr<KFVideoFrameRGB> bgr(reader.getVideoStream()->getRGBFromYUV(planar.get()));
    ASSERT_TRUE(bgr->valid);
    // 176 * 144 * 3 is 76032 bytes. The loop below walks both buffers with one index, so the sizes
    // must agree and the rows must have no padding.
    ASSERT_EQ(reference.size(), size_t(bgr->width) * bgr->height * 3);
    int worst = 0;
    // The reference bytes are made unsigned first: where char is signed, 200 would read as -56 and
    // spoil the difference.
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(bgr->data[i]) - int(static_cast<unsigned char>(reference[i]))));
    // One level of difference is allowed for rounding.
    EXPECT_LE(worst, 1);
}

// With B-frames, pictures are stored in another order than they are shown, so the reader's times
// must follow the shown order that ffprobe reports.
TEST(VideoReader, PictureTimesAreBestEffortTimestamps)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "bframes.mp4",
                                     "-f lavfi -i testsrc2=size=128x96:rate=25:duration=2 -pix_fmt yuv420p "
                                     "-c:v libx264 -bf 3 -g 12");
    std::istringstream probe(
        RunCommand("ffprobe -v error -select_streams v -show_entries "
                   "frame=best_effort_timestamp_time -of csv=p=0 '" +
                   media + "'"));
    std::vector<double> expected;
    for (std::string line; std::getline(probe, line);)
        if (!line.empty()) expected.push_back(std::atof(line.c_str()));
    // Two seconds at 25 pictures a second. This also catches an ffprobe run that printed nothing,
    // which would otherwise match an empty reading.
    ASSERT_EQ(expected.size(), 50u);

    KFWrap reader(media);
    reader.startBuffering();
    std::vector<double> got;
    for (;;) {
        std::unique_ptr<KFVideoFrameYUV> frame(reader.getVideoStream()->getNextYUVFrame());
        if (!frame->valid) break;
        got.push_back(frame->pts);
    }
    ASSERT_EQ(got.size(), expected.size());
    // ffprobe prints six decimals, hence the tolerance of a millionth of a second.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << i;
}

// One clip to make and what the reader should report for it. The text "Other" marks a format that
// is not read; its planar code of -1 is never compared.
struct PixelFormatCase {
    const char* format;
    const char* codec;
    const char* text;
    int planarFormat;  // the code the frames carry
};

class PixelFormats : public ::testing::TestWithParam<PixelFormatCase> {};

TEST_P(PixelFormats, AreReadAsEightBitPlanar)
{
    TempDir dir;
    const PixelFormatCase& c = GetParam();
    // MJPEG goes into AVI, the raw formats into NUT.
    const std::string media = Ffmpeg(
        dir, std::string("clip.") + (std::string(c.codec) == "mjpeg" ? "avi" : "nut"),
        std::string("-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -pix_fmt ") + c.format + " -c:v " + c.codec);
    KFWrap reader(media);
    ASSERT_NE(reader.getVideoStream(), nullptr);
    EXPECT_EQ(reader.getVideoStream()->getPixelFormat(), c.text);
    // An unsupported format still opens and has a video stream, but its frames are invalid. The
    // pixel reader must then answer with an invalid pixel, not read planes that may not be there.
    if (std::string(c.text) == "Other") {
        std::unique_ptr<KFVideoFrameYUV> frame(FirstFrame(reader));
        EXPECT_FALSE(frame->valid);
        EXPECT_FALSE(YUVHelper::getYUVPixelFromFrame(frame.get(), 0, 0).valid);
        return;
    }
    std::unique_ptr<KFVideoFrameYUV> frame(FirstFrame(reader));
    ASSERT_TRUE(frame->valid);
    // NV12 and the ten-bit formats arrive as their eight-bit planar counterparts, 0 or 4. yuvj420p
    // keeps its own code 12, although its text is that of YUV420P.
    EXPECT_EQ(frame->pixelFormat, c.planarFormat);
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    // The last pixel, 63, 47, is readable, and column 64 is the first one outside.
    const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(frame.get(), 63, 47);
    EXPECT_TRUE(pixel.valid);
    EXPECT_FALSE(YUVHelper::getYUVPixelFromFrame(frame.get(), 64, 0).valid);
}

// Codes: yuv420p 0, yuv422p 4, yuv444p 5, yuvj420p 12.
INSTANTIATE_TEST_SUITE_P(Formats, PixelFormats,
                         ::testing::Values(PixelFormatCase{"yuv420p", "rawvideo", "YUV420P pixel format.", 0},
                                           PixelFormatCase{"yuv422p", "rawvideo", "YUV422P pixel format.", 4},
                                           PixelFormatCase{"yuv444p", "rawvideo", "YUV444P pixel format.", 5},
                                           PixelFormatCase{"yuvj420p", "mjpeg", "YUV420P pixel format.", 12},
                                           PixelFormatCase{"nv12", "rawvideo", "YUV420P pixel format.", 0},
                                           PixelFormatCase{"yuv420p10le", "rawvideo", "YUV420P pixel format.", 0},
                                           PixelFormatCase{"yuv422p10le", "rawvideo", "YUV422P pixel format.", 4},
                                           PixelFormatCase{"yuyv422", "rawvideo", "Other", -1},
                                           PixelFormatCase{"rgb24", "rawvideo", "Other", -1}),
                         [](const auto& info) { return std::string(info.param.format); });

// NV12 keeps U and V interleaved in one plane, while yuv420p has a plane for each. Swapped or
// shifted chroma would show as a difference between the two clips.
TEST(VideoReader, SemiPlanarPixelsMatchTheirPlanarTwin)
{
    TempDir dir;
    const char* source = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -c:v rawvideo -pix_fmt ";
    const std::string planar = Ffmpeg(dir, "planar.nut", std::string(source) + "yuv420p");
    const std::string semi = Ffmpeg(dir, "semi.nut", std::string(source) + "nv12");
    KFWrap a(planar);
    KFWrap b(semi);
    std::unique_ptr<KFVideoFrameYUV> fa(FirstFrame(a));
    std::unique_ptr<KFVideoFrameYUV> fb(FirstFrame(b));
    ASSERT_TRUE(fa->valid && fb->valid);
    // Steps of 7 and 5 reach even and odd rows and columns, so both halves of a chroma pair are
    // sampled.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5) {
            const YUVPixel pa = YUVHelper::getYUVPixelFromFrame(fa.get(), x, y);
            const YUVPixel pb = YUVHelper::getYUVPixelFromFrame(fb.get(), x, y);
            EXPECT_EQ(pa.Y, pb.Y);
            EXPECT_EQ(pa.U, pb.U);
            EXPECT_EQ(pa.V, pb.V);
        }
}

TEST(VideoReader, SeekMovesToTheRequestedTime)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "seek.mp4",
                                     "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -pix_fmt yuv420p -c:v libx264 "
                                     "-g 25");
    KFWrap reader(media);
    std::unique_ptr<KFVideoFrameYUV> first(FirstFrame(reader));
    ASSERT_TRUE(first->valid);
    // The seek comes after buffering has begun and one picture has been taken, so pictures read
    // ahead from the start must not be handed out afterwards.
    reader.getVideoStream()->seekToMS(2000);
    std::unique_ptr<KFVideoFrameYUV> after(reader.getVideoStream()->getNextYUVFrame());
    ASSERT_TRUE(after->valid);
    // Pictures are 0.04 s apart, so 0.05 accepts the one at 2 s or a direct neighbour.
    EXPECT_NEAR(after->pts, 2.0, 0.05);
}

// The maps put the 64x48 source first, so stream 0 is the one expected. The second video stream
// must not be counted as audio.
TEST(VideoReader, TwoVideoStreamsGiveOneVideoStream)
{
    TempDir dir;
    const std::string media = Ffmpeg(dir, "two.nut",
                                     "-f lavfi -i testsrc2=size=64x48:d=1 -f lavfi -i testsrc=size=32x24:d=1 "
                                     "-map 0 -map 1 -c:v rawvideo -pix_fmt yuv420p");
    KFWrap reader(media);
    ASSERT_NE(reader.getVideoStream(), nullptr);
    EXPECT_EQ(reader.getVideoStream()->getStreamID(), 0);
    EXPECT_EQ(reader.getNumberOfAudioStreams(), 0);
}

// A pipe, folder, device link or socket named like a video is never opened:
// the reader is not loaded, at once.
TEST(VideoReader, FilesThatAreNoRegularFilesAreNotOpened)
{
    TempDir dir;
    for (const SpecialFile& special : MakeSpecialFiles(dir, "mp4")) {
        // The time is taken around the constructor, because opening a pipe can wait for a writer.
        const auto start = std::chrono::steady_clock::now();
        KFWrap reader(special.path);
        EXPECT_FALSE(reader.isLoaded()) << special.kind;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << special.kind;
    }
}

}  // namespace
}  // namespace plenk::test
