/*
 * Finds each level's bin by histogramming a one-pixel image of it and looking for the bin that
 * filled.
 */
#include "common/level_bins.hpp"

#include <opencv2/imgproc.hpp>

namespace hsv {

BinOfLevel binsOfLevels(int bins, const float* range) {
    BinOfLevel binOf{};
    const int channels[] = {0};
    const int histSize[] = {bins};
    const float* ranges[] = {range};
    for (int level = 0; level < kLevels; ++level) {
        const cv::Mat one(1, 1, CV_8UC1, cv::Scalar(level));
        cv::Mat hist;
        cv::calcHist(&one, 1, channels, cv::noArray(), hist, 1, histSize, ranges, true, false);
        // Stays when no bin counted the pixel, as for level 180 in a range 0 to 180.
        binOf[level] = kOutOfRange;
        for (int b = 0; b < bins; ++b)
            if (hist.at<float>(b) != 0.0f) binOf[level] = b;
    }
    return binOf;
}

}  // namespace hsv
