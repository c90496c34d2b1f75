/*
 * Turns a decoded frame into three plots. Each function paints a black canvas, draws its guide
 * lines, then lets EachPixel walk the frame row by row and call a lambda that plots the pixel.
 * Pixels are drawn after the guides and cover them; where several fall on one point, the last in
 * reading order stays. OpenCV keeps colours as B, G, R, so the RGB values are turned round when
 * written.
 */
#include "qaprobe/ColourWindows.h"

#include "qaprobe/KFVideoStream.h"
#include "qaprobe/YUVHelper.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace qaprobe {

namespace {

const cv::Vec3b kWhite(255, 255, 255);
const cv::Vec3b kGrey(100, 100, 100);
const cv::Scalar kOutline(100, 100, 100);
const cv::Scalar kMarks(50, 50, 50);

// Calls visit(x, y, pixel, rgb) for every readable pixel.
template <typename Visit>
void EachPixel(const KFVideoFrameYUV& frame, Visit visit)
{
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(&frame, x, y);
            // One unreadable pixel ends the walk over the whole frame, not just its row.
            if (!pixel.valid) return;
            visit(x, y, pixel, YuvToRgb(pixel.Y, pixel.U, pixel.V, true, 0.114f, 0.299f));
        }
}

bool InRange(int value) { return value >= 0 && value <= 255; }

// A diamond of 256 across with its centre column at `centre`: a at the
// left corner, b at the right, a + b upwards.
cv::Point DiamondPoint(int centre, int a, int b)
{
    // Clamping keeps the point inside its diamond, and so inside the image: a = 255, b = 0 gives x
    // = centre - 127, y = 128, and a = b = 255 gives the top, y = 0.
    const int x = centre + (std::clamp(b, 0, 255) - std::clamp(a, 0, 255)) / 2;
    const int y = 255 - (std::clamp(a, 0, 255) + std::clamp(b, 0, 255)) / 2;
    return {x, y};
}

void DrawDiamondFrame(cv::Mat& image, int centre)
{
    const cv::Point corners[] = {{centre, 255}, {centre + 127, 128}, {centre, 0}, {centre - 128, 128}};
    for (int i = 0; i < 4; ++i) cv::line(image, corners[i], corners[(i + 1) % 4], kOutline);
    for (int level : {64, 128, 192}) {
        cv::line(image, DiamondPoint(centre, level, 0), DiamondPoint(centre, level, 255), kMarks);
        cv::line(image, DiamondPoint(centre, 0, level), DiamondPoint(centre, 255, level), kMarks);
    }
}

}  // namespace

cv::Mat DiamondImage(const KFVideoFrameYUV& frame)
{
    cv::Mat image(256, 512, CV_8UC3, cv::Scalar(0, 0, 0));
    DrawDiamondFrame(image, 128);
    DrawDiamondFrame(image, 384);
    EachPixel(frame, [&](int, int, const YUVPixel&, const RGBPixel& rgb) {
        // Tested before DiamondPoint clamps, and on all three components: R = 270 turns the pixel
        // white in the left panel too, though R has no part in its place there.
        const bool legal = InRange(rgb.R) && InRange(rgb.G) && InRange(rgb.B);
        const cv::Vec3b colour = legal ? cv::Vec3b(rgb.B, rgb.G, rgb.R) : kWhite;
        image.at<cv::Vec3b>(DiamondPoint(128, rgb.G, rgb.B)) = colour;
        image.at<cv::Vec3b>(DiamondPoint(384, rgb.G, rgb.R)) = colour;
    });
    return image;
}

cv::Mat Cie1931Image(const KFVideoFrameYUV& frame)
{
    cv::Mat image(256, 256, CV_8UC3, cv::Scalar(0, 0, 0));
    auto at = [](double x, double y) {
        return cv::Point(53 + static_cast<int>(150 * x), 203 - static_cast<int>(150 * y));
    };
    // Grid lines every 15 units (a tenth of the unit), inside x + y < 151 units.
    for (int step = 0; step <= 150; step += 15) {
        const double u = step / 150.0;
        cv::line(image, at(u, 0), at(u, 1 - u), kOutline);
        cv::line(image, at(0, u), at(1 - u, u), kOutline);
        cv::line(image, at(0, u), at(u, 0), kOutline);
    }
    EachPixel(frame, [&](int, int, const YUVPixel&, const RGBPixel& rgb) {
        const int r = std::clamp(rgb.R, 0, 255), g = std::clamp(rgb.G, 0, 255), b = std::clamp(rgb.B, 0, 255);
        // Rec. 709 primaries, D65, on the code values taken as linear.
        const double X = 0.4124 * r + 0.3576 * g + 0.1805 * b;
        const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double Z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
        const double sum = X + Y + Z;
        // Black has no chromaticity; the return skips this one pixel before a division by zero.
        if (sum <= 0) return;
        // Greys share one point: r = g = b = 100 gives x = 0.3127, y = 0.3290, so column 53 + 46 =
        // 99 and row 203 - 49 = 154.
        const cv::Point point = at(X / sum, Y / sum);
        if (point.x < 0 || point.y < 0 || point.x > 255 || point.y > 255) return;
        image.at<cv::Vec3b>(point) = cv::Vec3b(b, g, r);
    });
    return image;
}

cv::Mat YCbCrImage(const KFVideoFrameYUV& frame)
{
    cv::Mat image(256, 512, CV_8UC3, cv::Scalar(0, 0, 0));
    const struct {
        int row;
        cv::Scalar colour;
    } guides[] = {{25, kOutline}, {231, kOutline}, {42, {0, 0, 255}}, {219, {0, 0, 255}}, {128, {200, 200, 200}}};
    for (const auto& guide : guides) cv::line(image, {0, guide.row}, {511, guide.row}, guide.colour);
    const int panels[] = {10, 177, 344};
    EachPixel(frame, [&](int x, int, const YUVPixel& pixel, const RGBPixel&) {
        // Columns run from 0 to 156: in a frame 1920 wide, x = 1919 gives 156. The panels start
        // 167 apart, so they do not touch.
        const int column = static_cast<int>(static_cast<double>(x) / frame.width * 157);
        const int samples[] = {pixel.Y, pixel.U, pixel.V};
        for (int panel = 0; panel < 3; ++panel) {
            // Scales 0..255 to 0..205, counted up from row 231: a sample of 128 gives 103 and
            // lands on row 128, on the light guide.
            const int v = samples[panel] * 206 / 256;
            image.at<cv::Vec3b>(231 - v, panels[panel] + column) = v < 13 || v > 188 ? kWhite : kGrey;
        }
    });
    return image;
}

}  // namespace qaprobe
