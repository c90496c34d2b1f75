/*
 * Turns a decoded frame into an OpenCV image and reduces such images to fields, masks and single
 * numbers for the checks to compare with thresholds. Colour pictures enter through BgrView, and
 * FieldsSimilar makes its own grey through GreyOf. The functions that take grey read one byte per
 * pixel, so they need CV_8UC1 input. No state is kept between calls.
 */
#include "qaprobe/PictureMeasures.h"

#include "qaprobe/KFVideoStream.h"

#include <opencv2/imgproc.hpp>

namespace qaprobe {

cv::Mat BgrView(const KFVideoFrameRGB& frame)
{
    if (!frame.valid || !frame.data || frame.width <= 0 || frame.height <= 0) return cv::Mat(0, 0, CV_8UC3);
    // The image does not own the pixels, so the frame's buffer must outlive it. Rows are taken as
    // packed, width * 3 bytes apart.
    return cv::Mat(frame.height, frame.width, CV_8UC3, frame.data, static_cast<size_t>(frame.width) * 3);
}

cv::Mat GreyOf(const cv::Mat& bgr)
{
    // cvtColor throws on an empty image, so an empty one is answered here.
    if (bgr.empty()) return cv::Mat(bgr.rows, bgr.cols, CV_8UC1);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

Fields FieldSplit(const cv::Mat& bgr)
{
    // Five rows give fields of two rows: the loop takes y = 0 and 2, and row 4 is left out.
    const int rows = bgr.rows / 2;
    Fields fields{cv::Mat(rows, bgr.cols, bgr.type()), cv::Mat(rows, bgr.cols, bgr.type())};
    for (int y = 0; y + 1 < bgr.rows; y += 2) {
        // The target row already has the right size and type, so copyTo writes into the field's
        // own memory instead of allocating.
        bgr.row(y).copyTo(fields.even.row(y / 2));
        bgr.row(y + 1).copyTo(fields.odd.row(y / 2));
    }
    return fields;
}

bool FieldsSimilar(const cv::Mat& a, const cv::Mat& b, float threshold)
{
    if (a.size() != b.size() || a.empty()) return false;
    cv::Mat brighter;
    // The order of the operands matters: only pixels where b is brighter count, so a darker b
    // still passes as similar. With a threshold of 0.99, 5 brighter pixels in 1000 give 0.995 and
    // pass; 20 give 0.98 and fail.
    cv::subtract(GreyOf(b), GreyOf(a), brighter);  // saturates at 0
    const float count = static_cast<float>(cv::countNonZero(brighter));
    const float pixels = static_cast<float>(a.cols) * static_cast<float>(a.rows);
    return threshold < 1.0f - count / pixels;
}

cv::Mat RowDifference(const cv::Mat& grey)
{
    cv::Mat difference = cv::Mat::zeros(grey.rows, grey.cols, CV_8UC1);
    if (grey.rows > 1)
        cv::absdiff(grey.rowRange(0, grey.rows - 1), grey.rowRange(1, grey.rows),
                    difference.rowRange(0, grey.rows - 1));
    return difference;
}

cv::Mat EdgeMark(const cv::Mat& grey)
{
    // The window's weights, summed in single precision: 1.2.
    float weight = 0;
    // The terms run 11 down to 2, then 1 up to 10: 65 + 55 = 120 hundredths.
    for (int d = -10; d <= 9; ++d) weight += static_cast<float>(std::abs(d) + 1) / 100.0f;
    cv::Mat marks = cv::Mat::zeros(grey.rows, grey.cols, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const unsigned char* in = grey.ptr<unsigned char>(y);
        unsigned char* out = marks.ptr<unsigned char>(y);
        // Images narrower than 21 columns get no marks; at 21 only column 10 is tested.
        for (int x = 10; x <= grey.cols - 11; ++x)
            if (static_cast<float>(in[x]) * weight > 20.0f) out[x] = 255;
    }
    return marks;
}

int MarkedPercent(const cv::Mat& grey)
{
    if (grey.empty()) return 0;
    const double above = cv::countNonZero(grey > 10);
    return static_cast<int>(above / (static_cast<double>(grey.cols) * grey.rows) * 100.0);
}

float MiddleFrameRatio(const cv::Mat& middle, const cv::Mat& previous, const cv::Mat& next)
{
    if (middle.empty() || middle.size() != previous.size() || middle.size() != next.size()) return 0;
    double total = 0;  // a float sum loses the small terms on large pictures
    for (int y = 0; y < middle.rows; ++y) {
        const unsigned char* m = middle.ptr<unsigned char>(y);
        const unsigned char* p = previous.ptr<unsigned char>(y);
        const unsigned char* n = next.ptr<unsigned char>(y);
        for (int x = 0; x < middle.cols; ++x) {
            // The sum is an int, so two bytes of 255 give 510 without wrapping. An unchanged
            // non-black pixel adds 0.5.
            const int sum = p[x] + n[x];
            if (sum != 0) total += static_cast<double>(m[x]) / sum;
        }
    }
    return static_cast<float>(total / (static_cast<double>(middle.cols) * middle.rows));
}

}  // namespace qaprobe
