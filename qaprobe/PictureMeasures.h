#pragma once
// Whole-picture measures of the pull-down, tearing and transition checks, on
// 8-bit BGR and grey images.
#include "qaprobe/Export.h"

#include <opencv2/core.hpp>

struct KFVideoFrameRGB;

namespace qaprobe {

// The frame's BGR rows as an image (a view, no copy).
QAPROBE_API cv::Mat BgrView(const KFVideoFrameRGB& frame);

// Grey with the RGB-to-grey weights applied to BGR data (the first byte
// weighed as red, the third as blue). The measures and their thresholds were
// tuned on this grey, so it stays as it is.
QAPROBE_API cv::Mat GreyOf(const cv::Mat& bgr);

// The even field (rows 0, 2, ...) and the odd field (rows 1, 3, ...), each
// height / 2 rows; with an odd height the last row belongs to neither.
struct Fields {
    cv::Mat even;
    cv::Mat odd;
};
QAPROBE_API Fields FieldSplit(const cv::Mat& bgr);

// True when more than `threshold` of the pixels of b are not brighter (in
// grey) than those of a; false for images of different or zero size.
QAPROBE_API bool FieldsSimilar(const cv::Mat& a, const cv::Mat& b, float threshold);

// |g(x, y) - g(x, y + 1)|; the last row 0.
QAPROBE_API cv::Mat RowDifference(const cv::Mat& grey);

// 255 where a pixel's value times 1.2 is above 20 (17 or more), except in the
// ten columns at each side; 0 elsewhere.
QAPROBE_API cv::Mat EdgeMark(const cv::Mat& grey);

// Percentage (truncated) of the pixels above 10; 0 for an empty image.
QAPROBE_API int MarkedPercent(const cv::Mat& grey);

// Mean over all pixels of middle / (previous + next), pixels where
// previous + next is 0 counting 0.
QAPROBE_API float MiddleFrameRatio(const cv::Mat& middle, const cv::Mat& previous, const cv::Mat& next);

}  // namespace qaprobe
