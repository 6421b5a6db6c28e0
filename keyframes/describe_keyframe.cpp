// HSV histograms of one keyframe: hue, saturation and value counted
// separately, 48 bins each, every histogram scaled so that its bins sum to 1.
//
// One pass over the pixels: the frame is converted to HSV a strip of rows at
// a time into a small buffer that stays in cache, and each strip's three
// channels are counted at once, by raw value. The raw counts are then summed
// into the bins exactly as cv::calcHist bins 8-bit values, and normalised
// with the same call, so the result is bit for bit that of converting the
// whole frame with cv::cvtColor and taking three cv::calcHist histograms.
#include <algorithm>
#include <array>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

// 8-bit hue runs from 0 to 179; saturation and value from 0 to 255, but the
// upper bound of a uniform range is exclusive, so a channel value of 255
// falls outside and is not counted.
constexpr float kHueRange[] = {0.0f, 180.0f};
constexpr float kSaturationValueRange[] = {0.0f, 255.0f};
constexpr int kLevels = 256;
constexpr int kOutOfRange = -1;

// HSV bytes converted per strip: small enough to stay in the core's cache.
constexpr int kStripBytes = 48 * 1024;
// Copies of the counters, taken in turn pixel by pixel, so that runs of one
// colour do not wait on the same counter.
constexpr int kCounterCopies = 4;

using BinOfLevel = std::array<int, kLevels>;

// The bin cv::calcHist puts each 8-bit level in for a 48-bin uniform range,
// asked of cv::calcHist itself, level by level.
BinOfLevel binsOf(const float* range) {
    BinOfLevel bins{};
    const int channels[] = {0};
    const int histSize[] = {kBins};
    const float* ranges[] = {range};
    for (int level = 0; level < kLevels; ++level) {
        const cv::Mat one(1, 1, CV_8UC1, cv::Scalar(level));
        cv::Mat hist;
        cv::calcHist(&one, 1, channels, cv::noArray(), hist, 1, histSize, ranges, true, false);
        bins[level] = kOutOfRange;
        for (int b = 0; b < kBins; ++b)
            if (hist.at<float>(b) != 0.0f) bins[level] = b;
    }
    return bins;
}

const BinOfLevel& hueBins() {
    static const BinOfLevel bins = binsOf(kHueRange);
    return bins;
}

const BinOfLevel& saturationValueBins() {
    static const BinOfLevel bins = binsOf(kSaturationValueRange);
    return bins;
}

// Sums the raw counts of one channel into its bins and normalises them as
// cv::calcHist followed by cv::normalize(NORM_L1) does: integer counts made
// float, then scaled to sum 1. A channel with no pixel in range stays zero.
void binAndNormalise(const std::uint32_t (&counts)[kCounterCopies][3][kLevels], int channel,
                     const BinOfLevel& binOfLevel, float* out) {
    std::array<int, kBins> bins{};
    for (int level = 0; level < kLevels; ++level) {
        const int b = binOfLevel[level];
        if (b == kOutOfRange) continue;
        for (int copy = 0; copy < kCounterCopies; ++copy)
            bins[b] += static_cast<int>(counts[copy][channel][level]);
    }
    cv::Mat hist(kBins, 1, CV_32F);
    for (int b = 0; b < kBins; ++b) hist.at<float>(b) = static_cast<float>(bins[b]);
    cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
    const float* h = hist.ptr<float>();
    std::copy(h, h + kBins, out);
}


}  // namespace

KeyframeHsv describeKeyframe(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    std::uint32_t counts[kCounterCopies][3][kLevels] = {};
    const int stripRows = std::max(1, kStripBytes / std::max(1, bgr.cols * 3));
    cv::Mat hsv;
    for (int y = 0; y < bgr.rows; y += stripRows) {
        const int rows = std::min(stripRows, bgr.rows - y);
        cv::cvtColor(bgr.rowRange(y, y + rows), hsv, cv::COLOR_BGR2HSV);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* p = hsv.ptr<std::uint8_t>(r);
            int x = 0;
            for (; x + kCounterCopies <= bgr.cols; x += kCounterCopies) {
                for (int copy = 0; copy < kCounterCopies; ++copy, p += 3) {
                    ++counts[copy][0][p[0]];
                    ++counts[copy][1][p[1]];
                    ++counts[copy][2][p[2]];
                }
            }
            for (; x < bgr.cols; ++x, p += 3) {
                ++counts[0][0][p[0]];
                ++counts[0][1][p[1]];
                ++counts[0][2][p[2]];
            }
        }
    }
    KeyframeHsv out{};
    binAndNormalise(counts, 0, hueBins(), out.data());
    binAndNormalise(counts, 1, saturationValueBins(), out.data() + kBins);
    binAndNormalise(counts, 2, saturationValueBins(), out.data() + 2 * kBins);
    return out;
}

}  // namespace keyframes
