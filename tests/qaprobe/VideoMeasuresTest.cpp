// The measures and decisions of the video checks, on pictures and counts
// made in the test.
#include "qaprobe/ColourLevels.h"
#include "qaprobe/ColourWindows.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/Timecode.h"
#include "qaprobe/TimingMeasures.h"
#include "qaprobe/TransitionCounter.h"
#include "qaprobe/YUVHelper.h"
#include "tests/qaprobe/MediaFixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace plenk::test {
namespace {

using qaprobe::FrameRegion;

// Regions come row by row, left before right, so region i lies in row i / 2 and column i % 2.
// Right and bottom bounds are exclusive, and neighbours share a bound so that no pixel is missed
// or counted twice.
TEST(FrameRegions, CutAtHalfTheWidthAndQuartersOfTheHeight)
{
    EXPECT_EQ(qaprobe::FrameRegions(64, 48), (std::vector<FrameRegion>{{0, 0, 32, 12},
                                                                       {32, 0, 64, 12},
                                                                       {0, 12, 32, 24},
                                                                       {32, 12, 64, 24},
                                                                       {0, 24, 32, 36},
                                                                       {32, 24, 64, 36},
                                                                       {0, 36, 32, 48},
                                                                       {32, 36, 64, 48}}));
    // Three rows: bounds 0, 0, 1, 2, 3, so the first row of regions is empty.
    const std::vector<FrameRegion> low = qaprobe::FrameRegions(5, 3);
    // Five columns split at 5 / 2 = 2, so the right region is the wider one with columns 2 to 4.
    // The empty regions stay in the list, which keeps its length and its indices the same for low
    // pictures.
    EXPECT_EQ(low[0], (FrameRegion{0, 0, 2, 0}));
    EXPECT_EQ(low[1], (FrameRegion{2, 0, 5, 0}));
    EXPECT_EQ(low[2], (FrameRegion{0, 0, 2, 1}));
    EXPECT_EQ(low[7], (FrameRegion{2, 2, 5, 3}));
}

// The levels of a frame taken pixel by pixel through the pixel reader and YuvToRgb.
qaprobe::ColourLevels PixelByPixel(const KFVideoFrameYUV& frame)
{
    // This is the slow reference for the scanners. It starts without any measure and grows only
    // through merge.
    qaprobe::ColourLevels levels;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const YUVPixel p = YUVHelper::getYUVPixelFromFrame(&frame, x, y);
            // The colour values are not clamped, so levels outside 0 to 255 reach the extremes as
            // they are.
            const RGBPixel c = YuvToRgb(p.Y, p.U, p.V, p.valid, 0.114f, 0.299f);
            // A single pixel is its own lowest and highest value, so merge does all the comparing.
            // Y is taken straight from the picture, not worked back from R, G and B.
            qaprobe::ColourLevels one;
            one.maxR = one.minR = c.R;
            one.maxG = one.minG = c.G;
            one.maxB = one.minB = c.B;
            one.maxY = one.minY = p.Y;
            levels.merge(one);
        }
    return levels;
}

// Two ways of sharing out the work must give exactly the levels of the plain loop, over a whole
// clip and for three chroma layouts.
TEST(RegionScanners, PoolAndThreadsPerFrameAgreeWithThePixelReader)
{
    TempDir dir;
    // The size 99 by 37 divides by neither two nor four. Regions therefore differ in size, and the
    // subsampled chroma planes have to be rounded up. FFV1 is lossless, so coding adds no error of
    // its own.
    for (const char* format : {"yuv422p", "yuv420p", "yuv444p"}) {
        const std::string media = Ffmpeg(
            dir, std::string(format) + ".mkv",
            "-f lavfi -i testsrc2=size=99x37:rate=25:duration=1 -vf format=" + std::string(format) + " -c:v ffv1");
        qaprobe::ThreadPerRegionScanner threads(true);
        qaprobe::RegionWorkerPool pool(true);
        qaprobe::ColourLevels reference;
        KFWrap reader(media);
        reader.discardAudio(true);
        reader.startBuffering();
        int frames = 0;
        for (;;) {
            std::unique_ptr<KFVideoFrameYUV> frame(reader.getVideoStream()->getNextYUVFrame());
            // The end of the stream arrives as a frame object with valid unset, not as a null
            // pointer, so it is looked at before any pixel is read.
            if (!frame->valid) break;
            ++frames;
            // The reference has to be measured here, while this loop still owns the frame; the add
            // calls below take it away.
            reference.merge(PixelByPixel(*frame));
            auto copy = std::make_unique<KFVideoFrameYUV>();
            // av_frame_clone makes a second AVFrame that refers to the same picture buffers. Each
            // scanner can thus own and release its frame without the pixels being copied.
            copy->frame = av_frame_clone(frame->frame);
            // The clone covers only the AVFrame. The wrapper keeps its own size, format and valid
            // flag, which must be carried over by hand.
            copy->width = frame->width;
            copy->height = frame->height;
            copy->pixelFormat = frame->pixelFormat;
            copy->valid = true;
            threads.add(std::move(frame));
            pool.add(std::move(copy));
        }
        EXPECT_EQ(frames, 25) << format;
        // Without this, three objects that had measured nothing could compare equal and the test
        // would pass emptily.
        ASSERT_TRUE(reference.measured()) << format;
        EXPECT_EQ(threads.levels(), reference) << format;
        EXPECT_EQ(pool.levels(), reference) << format;
    }
}

// A 4:2:0 picture of one Y, U and V everywhere.
std::unique_ptr<KFVideoFrameYUV> FlatFrame(int width, int height, int y, int u, int v)
{
    auto frame = std::make_unique<KFVideoFrameYUV>();
    frame->frame = av_frame_alloc();
    // Format, width and height must be set before av_frame_get_buffer, which works out the plane
    // sizes from them.
    frame->frame->format = AV_PIX_FMT_YUV420P;
    frame->frame->width = width;
    frame->frame->height = height;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pointer.
    EXPECT_EQ(av_frame_get_buffer(frame->frame, 0), 0);
    const int values[] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the rows, rounded up: a height of 5 gives 3 rows.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        // Each row is filled over its full linesize, padding included, so the chroma width need
        // not be worked out.
        for (int row = 0; row < rows; ++row)
            std::fill_n(frame->frame->data[plane] + row * frame->frame->linesize[plane], frame->frame->linesize[plane],
                        static_cast<uint8_t>(values[plane]));
    }
    frame->width = width;
    frame->height = height;
    frame->pixelFormat = AV_PIX_FMT_YUV420P;
    frame->valid = true;
    return frame;
}

// A picture with one pixel out of range is compared with a flat legal one, so that every white dot
// can be put down to that pixel.
TEST(ColourWindows, IllegalPixelsShowWhite)
{
    const cv::Vec3b white(255, 255, 255);
    // Y 126 with neutral chroma is a legal grey: (126 - 16) * 255 / 219 is about 128 for R, G and
    // B.
    auto legal = FlatFrame(16, 8, 126, 128, 128);
    auto bright = FlatFrame(16, 8, 126, 128, 128);
    bright->frame->data[0][0] = 255;  // R, G, B 278
    const cv::Mat legalDiamond = qaprobe::DiamondImage(*legal);
    const cv::Mat brightDiamond = qaprobe::DiamondImage(*bright);
    ASSERT_EQ(brightDiamond.size(), cv::Size(512, 256));
    // Seen as one channel, a white pixel is three bytes of 255, hence the division by 3.
    auto whites = [&](const cv::Mat& image) { return cv::countNonZero(image.reshape(1) == 255) / 3; };
    EXPECT_EQ(whites(legalDiamond), 0);
    EXPECT_EQ(whites(brightDiamond), 2);  // one dot in each diamond
    const cv::Mat ycbcr = qaprobe::YCbCrImage(*bright);
    ASSERT_EQ(ycbcr.size(), cv::Size(512, 256));
    // Y 255 gives v = 205, above 188: white at row 231 - 205 of the Y panel's first column.
    EXPECT_EQ(ycbcr.at<cv::Vec3b>(26, 10), white);
    // The remaining pixels keep Y 126. 126 * 206 / 256 is 101, so their dot lies at row 130 of the
    // same column and stays grey.
    EXPECT_EQ(ycbcr.at<cv::Vec3b>(231 - 126 * 206 / 256, 10), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(qaprobe::Cie1931Image(*legal).size(), cv::Size(256, 256));
}

TEST(FieldSplit, EvenAndOddRowsOddHeightDropsTheLast)
{
    cv::Mat picture(5, 2, CV_8UC3);
    // Each row is filled with its own number, so a value in a field names the row it came from.
    for (int y = 0; y < 5; ++y) picture.row(y).setTo(cv::Scalar(y, y, y));
    const qaprobe::Fields fields = qaprobe::FieldSplit(picture);
    // Five rows give two per field: rows 0 and 2 are even, 1 and 3 odd, and row 4 has no partner.
    // Both fields keep the same height and can be compared directly.
    ASSERT_EQ(fields.even.rows, 2);
    ASSERT_EQ(fields.odd.rows, 2);
    EXPECT_EQ(fields.even.at<cv::Vec3b>(1, 0)[0], 2);
    EXPECT_EQ(fields.odd.at<cv::Vec3b>(1, 1)[2], 3);
    // A single row has no partner either, so half of it is zero rows and the field is empty.
    EXPECT_TRUE(qaprobe::FieldSplit(cv::Mat(1, 4, CV_8UC3)).even.empty());
}

// The measure depends on the order of its arguments. It takes the share of pixels where the second
// picture is not brighter and holds it against the limit.
TEST(FieldsSimilar, CountsOnlyPixelsWhereTheSecondIsBrighter)
{
    const cv::Mat dark(10, 10, CV_8UC3, cv::Scalar(50, 50, 50));
    cv::Mat bright = dark.clone();
    bright(cv::Rect(0, 0, 10, 2)).setTo(cv::Scalar(90, 90, 90));  // 20 % brighter pixels
    EXPECT_TRUE(qaprobe::FieldsSimilar(dark, dark, 0.99f));
    EXPECT_TRUE(qaprobe::FieldsSimilar(bright, dark, 0.99f));  // darker: not counted
    // 20 of 100 pixels are brighter in the second picture, which leaves a share of 0.80: too
    // little for 0.99, enough for 0.79 below.
    EXPECT_FALSE(qaprobe::FieldsSimilar(dark, bright, 0.99f));
    EXPECT_TRUE(qaprobe::FieldsSimilar(dark, bright, 0.79f));
    // Pictures of different sizes, and empty ones, are not similar even at a limit of 0, so the
    // answer does not come from the share.
    EXPECT_FALSE(qaprobe::FieldsSimilar(dark, bright(cv::Rect(0, 0, 10, 9)), 0.0f));
    EXPECT_FALSE(qaprobe::FieldsSimilar(cv::Mat(0, 10, CV_8UC3), cv::Mat(0, 10, CV_8UC3), 0.0f));
}

TEST(GreyOf, WeighsTheFirstByteAsRed)
{
    // BGR data with 200 in the first byte: weighed 0.299, not 0.114.
    const cv::Mat blue(1, 1, CV_8UC3, cv::Scalar(200, 0, 0));
    // 200 * 0.299 is 59.8, rounded to 60. A weight of 0.114 would give 23.
    EXPECT_EQ(qaprobe::GreyOf(blue).at<unsigned char>(0, 0), 60);
}

TEST(RowDifference, AbsoluteStepToTheNextRowLastRowZero)
{
    // The columns fall as well as rise: 200 to 100 must give 100, where a saturating subtraction
    // would give 0. The last row has no successor and becomes 0.
    const cv::Mat grey = (cv::Mat_<unsigned char>(3, 2) << 10, 200, 30, 100, 30, 0);
    const cv::Mat expected = (cv::Mat_<unsigned char>(3, 2) << 20, 100, 0, 100, 0, 0);
    // The comparison marks each differing element, so a count of zero means equality everywhere.
    EXPECT_EQ(cv::countNonZero(qaprobe::RowDifference(grey) != expected), 0);
    EXPECT_TRUE(qaprobe::RowDifference(cv::Mat(0, 0, CV_8UC1)).empty());
}

// The tearing measure of a picture pair whose row differences change by
// `step` everywhere, as the check applies it.
int TearingPercent(int width, int step)
{
    // Both pictures are flat, so their absolute difference is `step` in every pixel. The largest
    // step used, 200, gives 240 and still fits in eight bits.
    const cv::Mat previous(8, width, CV_8UC1, cv::Scalar(40));
    const cv::Mat current(8, width, CV_8UC1, cv::Scalar(40 + step));
    cv::Mat change;
    cv::absdiff(current, previous, change);
    // The first EdgeMark leaves only 0 or 255, and the second keeps those same marks. The
    // percentage is taken over the full width, borders included.
    return qaprobe::MarkedPercent(qaprobe::EdgeMark(qaprobe::EdgeMark(change)));
}

// The limit is exclusive: 16 is still quiet and 17 is marked. Ten columns on each side stay
// unmarked whatever they hold.
TEST(EdgeMark, SeventeenMarksOutsideTenColumnBordersSixteenNothing)
{
    const cv::Mat sixteen(4, 40, CV_8UC1, cv::Scalar(16));
    EXPECT_EQ(cv::countNonZero(qaprobe::EdgeMark(sixteen)), 0);
    const cv::Mat marks = qaprobe::EdgeMark(cv::Mat(4, 40, CV_8UC1, cv::Scalar(17)));
    // Of 40 columns, 10 to 29 remain. The four probes below check both sides of each border.
    EXPECT_EQ(cv::countNonZero(marks), 4 * 20);
    EXPECT_EQ(marks.at<unsigned char>(0, 9), 0);
    EXPECT_EQ(marks.at<unsigned char>(0, 10), 255);
    EXPECT_EQ(marks.at<unsigned char>(3, 29), 255);
    EXPECT_EQ(marks.at<unsigned char>(3, 30), 0);
    // A picture narrower than the two borders marks nothing.
    EXPECT_EQ(cv::countNonZero(qaprobe::EdgeMark(cv::Mat(2, 20, CV_8UC1, cv::Scalar(255)))), 0);

    const struct {
        int step;
        int percent;
    } cases[] = {{0, 0}, {16, 0}, {17, 50}, {200, 50}};  // 20 of 40 columns
    for (const auto& c : cases) EXPECT_EQ(TearingPercent(40, c.step), c.percent) << c.step;
    // The borders have a fixed width, so a wider picture can reach a higher share: 80 of 100
    // columns here.
    EXPECT_EQ(TearingPercent(100, 17), 80);
}

TEST(MiddleFrameRatio, SteadyPictureIsOneHalfAndZeroSumsCountNothing)
{
    const cv::Mat grey(6, 6, CV_8UC1, cv::Scalar(90));
    const float steady = qaprobe::MiddleFrameRatio(grey, grey, grey);
    EXPECT_FLOAT_EQ(steady, 0.5f);
    // 0.5 * 255 is 127.5, cut to 127. This is the level the TransitionCounter test uses for a
    // steady picture.
    EXPECT_EQ(static_cast<int>(steady * 255.0f), 127);
    const cv::Mat black = cv::Mat::zeros(6, 6, CV_8UC1);
    // An exact 0 is expected, which also rules out the NaN that dividing zero by zero would give.
    EXPECT_EQ(qaprobe::MiddleFrameRatio(grey, black, black), 0.0f);
    // Pictures of unequal height give 0 as well.
    EXPECT_EQ(qaprobe::MiddleFrameRatio(grey, grey, cv::Mat(5, 6, CV_8UC1)), 0.0f);
}

// The counter looks at the step from one level to the next, so its result depends on the order of
// the add calls.
TEST(TransitionCounter, StartsAboveTheShareAndEndsBelowHalfOfIt)
{
    qaprobe::TransitionCounter counter(0.1);
    // 26 / 255 is above 0.1: a transition starts; 13 is not below 12.75 and
    // goes on with it, 12 ends it; 25 starts none.
    const struct {
        int level;
        int transitions;
    } steps[] = {{127, 0}, {127, 0}, {153, 1}, {140, 1}, {128, 1}, {154, 2}, {180, 2}, {180, 2}, {205, 2}, {231, 3}};
    // Checked after every level, to pin down where a count rises. From 154 to 180 is again a step
    // of 26, but the transition is already running and is not counted twice. The step of 0 after
    // it ends the transition.
    for (const auto& step : steps) {
        counter.add(step.level);
        EXPECT_EQ(counter.transitions(), step.transitions) << step.level;
    }
    // The first level has nothing before it. If it were measured against 0, 127 would count as a
    // transition.
    qaprobe::TransitionCounter steady(0.1);
    for (int i = 0; i < 10; ++i) steady.add(127);
    EXPECT_EQ(steady.transitions(), 0);
}

// Drop-frame counting leaves out numbers, not pictures: two at each minute, except every tenth
// minute.
TEST(Timecode, DropFrameNumbersAndTexts)
{
    const struct {
        long long frame;
        long long drop;
    } numbers[] = {{0, 0}, {1, 1}, {1799, 1799}, {1800, 1802}, {17982, 18000}, {17983, 18001}};
    // Ten minutes hold 18000 numbers, less 9 * 2 dropped, so 17982 pictures. Picture 17982
    // therefore gets number 18000, and nothing is skipped at that minute.
    for (const auto& n : numbers) EXPECT_EQ(qaprobe::DropFrameNumber(n.frame), n.drop) << n.frame;
    // Number 1802 is 60 * 30 + 2, hence one minute and frame 02. The semicolon marks drop-frame
    // text.
    EXPECT_EQ(qaprobe::TimecodeText(1800, true, 30), "00:01:00;02");
    EXPECT_EQ(qaprobe::TimecodeText(1800, false, 30), "00:01:00:00");
    // 90061 seconds are 25 hours, 1 minute and 1 second. Hours wrap at 24, so 25 is shown as 01.
    EXPECT_EQ(qaprobe::TimecodeText(90061 * 25 + 7, false, 25), "01:01:01:07");
    EXPECT_EQ(qaprobe::TimecodeText(5, false, 0), "00:00:05:00");  // no rate: one a second
}

TEST(FieldDominanceOf, SharesAboveFourFifthsOrBelowOneFifthDecide)
{
    // Both limits are exclusive: a share of exactly 80 % stays unknown. The field order is decided
    // only for interlaced video, so a top count of 100 means nothing in the progressive and
    // undecided rows. With no pictures there is no share, and both answers are unknown.
    const struct {
        int pictures, interlaced, top;
        QA_FrameType frames;
        QA_FieldType fields;
    } cases[] = {
        {100, 100, 100, QA_FrameType::Interlaced, QA_FieldType::Upper},
        {100, 100, 0, QA_FrameType::Interlaced, QA_FieldType::Lower},
        {100, 100, 50, QA_FrameType::Interlaced, QA_FieldType::Unknown},
        {100, 0, 0, QA_FrameType::Progressive, QA_FieldType::Unknown},
        {100, 0, 100, QA_FrameType::Progressive, QA_FieldType::Unknown},
        {100, 70, 70, QA_FrameType::Unknown, QA_FieldType::Unknown},
        {100, 80, 100, QA_FrameType::Unknown, QA_FieldType::Unknown},
        {0, 0, 0, QA_FrameType::Unknown, QA_FieldType::Unknown},
    };
    for (const auto& c : cases) {
        const auto [frames, fields] = qaprobe::FieldDominanceOf(c.pictures, c.interlaced, c.top);
        EXPECT_EQ(frames, c.frames) << c.interlaced << " " << c.top;
        EXPECT_EQ(fields, c.fields) << c.interlaced << " " << c.top;
    }
}

TEST(FrameRates, RoundedToHundredthsAndFromTheSpanOfTimes)
{
    // 30000 / 1001 is 29.97003. The value 23.976 below shows that rates are rounded to the nearest
    // hundredth; cutting would give 23.97.
    EXPECT_EQ(qaprobe::RoundedRate(30000.0 / 1001.0), 29.97f);
    EXPECT_EQ(qaprobe::RoundedRate(25.0), 25.0f);
    EXPECT_EQ(qaprobe::RoundedRate(23.976), 23.98f);
    // 25 pictures from time 0: 24 intervals over 0.96 s.
    EXPECT_EQ(qaprobe::PresentedRate(25, 0.0, 0.96), 25.0f);
    // One picture has no interval, and five pictures at one time have no span. Both give a rate of
    // 0 instead of a division by zero.
    EXPECT_EQ(qaprobe::PresentedRate(1, 0.0, 0.0), 0.0f);
    EXPECT_EQ(qaprobe::PresentedRate(5, 1.0, 1.0), 0.0f);
}

// The ratio is the number of groups found over the number possible at five frames a group: 100
// frames allow 20, so 11 groups give 0.55 and 13 give 0.65. Only the latter passes, so the limit
// lies between them. With 4 groups of each kind, the 3:2 cadence is chosen. Without groups, the
// result stays all zero.
TEST(PullDownOf, RatioOfGroupsToTheFramesAskedFor)
{
    const struct {
        int threeTwo, twoTwo;
        double asked;
        int measured;
        QA_PullDown expected;
    } cases[] = {
        {11, 0, 100, 100, {2, 3, 0.55f, false}}, {13, 0, 100, 100, {2, 3, 0.65f, true}},
        {0, 20, 100, 100, {2, 2, 1.0f, true}},   {4, 4, 100, 100, {2, 3, 0.2f, false}},
        {0, 1, 7, 7, {2, 2, 1.0f / 1.4f, true}},  // a real division: 7 / 5 groups
        {0, 0, 4, 4, {0, 0, 0.0f, false}},       {0, 0, 100, 4, {0, 0, 0.0f, false}},
    };
    for (const auto& c : cases) {
        const QA_PullDown result = qaprobe::PullDownOf(c.threeTwo, c.twoTwo, c.asked, c.measured);
        EXPECT_EQ(result.state, c.expected.state) << c.threeTwo << " " << c.twoTwo;
        EXPECT_EQ(result.cadence, c.expected.cadence) << c.threeTwo << " " << c.twoTwo;
        // The ratio comes from a division, so it is compared with float tolerance and the other
        // fields exactly.
        EXPECT_FLOAT_EQ(result.ratio, c.expected.ratio) << c.threeTwo << " " << c.twoTwo;
        EXPECT_EQ(result.pass, c.expected.pass) << c.threeTwo << " " << c.twoTwo;
    }
}

}  // namespace
}  // namespace plenk::test
