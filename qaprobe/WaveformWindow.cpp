/*
 * Draws two blocks of audio samples into one image, a pixel column per sample, and shows it in a
 * diagnostic window. RowOffset scales a sample to the image's height, and Paint fills the column
 * between that height and the middle row. Each channel has its own colour component, so places
 * covered by both come out yellow.
 */
#include "qaprobe/WaveformWindow.h"

#include "qaprobe/AudioSamples.h"
#include "qaprobe/DiagnosticWindows.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace qaprobe {

namespace {

constexpr int kHeight = 256;
constexpr int kMiddle = 127;

// The sample's height above the middle row, -127 to 127.
int RowOffset(const KFAudioSample& chunk, int i)
{
    // Each known format is scaled to the same range: in format 1, a sample of 16384 gives 63,
    // which Paint puts in row 127 - 63 = 64. An unknown format draws a flat middle line.
    const double v = static_cast<double>(SignedSample(chunk, i));
    switch (chunk.sampleFormat) {
        case 0:
            return static_cast<int>(v);
        case 1:
            return static_cast<int>(v / 32767.0 * 127.0);
        case 2:
            return static_cast<int>(v / 2147483647.0 * 127.0);
        default:
            return 0;
    }
}

void Paint(cv::Mat& image, const KFAudioSample& chunk, int component)
{
    for (int x = 0; x < chunk.sampleCount; ++x) {
        // An offset of -128 still fits, in row 255; the clamp keeps anything beyond inside the
        // image.
        const int row = std::clamp(kMiddle - RowOffset(chunk, x), 0, kHeight - 1);
        for (int y = std::min(row, kMiddle); y <= std::max(row, kMiddle); ++y) {
            unsigned char& value = image.at<cv::Vec3b>(y, x)[component];
            value = cv::saturate_cast<unsigned char>(value + 255);
        }
    }
}

}  // namespace

void ShowWaveform(const char* name, const KFAudioSample& a, const KFAudioSample& b)
{
    // The image is as wide as a's sample count, so a longer b would be painted past its edge.
    if (a.sampleCount != b.sampleCount || a.sampleCount <= 0) return;
    cv::Mat image(kHeight, a.sampleCount, CV_8UC3, cv::Scalar(0, 0, 0));
    Paint(image, a, 1);
    Paint(image, b, 2);
    const struct {
        const char* text;
        cv::Scalar colour;
    } labels[] = {{"Channel 1", {0, 255, 0}}, {"Channel 2", {0, 0, 255}}, {"Overlap", {0, 255, 255}}};
    for (int i = 0; i < 3; ++i)
        cv::putText(image, labels[i].text, cv::Point(20, 20 * (i + 1)), cv::FONT_HERSHEY_SIMPLEX, 0.4, labels[i].colour,
                    1, cv::LINE_AA);
    ShowDiagnosticWindow(name, image);
}

}  // namespace qaprobe
