// HSV histograms of one keyframe: hue, saturation and value counted
// separately, 48 bins each, every histogram scaled so that its bins sum to 1.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

// 8-bit hue runs from 0 to 179; saturation and value from 0 to 255, but the
// upper bound of a uniform range is exclusive, so a channel value of 255
// falls outside and is not counted.
constexpr float kHueRange[] = {0.0f, 180.0f};
constexpr float kSaturationValueRange[] = {0.0f, 255.0f};

// Counts one channel of the 8-bit HSV image into `out` (kBins floats), scaled
// to sum 1. A channel with no pixel in range leaves the bins at zero. The
// histogram reads the channel in place: the same counts as splitting the
// planes first, without the copies.
void histogramOf(const cv::Mat& hsv, int channel, const float* range, float* out) {
    const int channels[] = {channel};
    const int bins[] = {kBins};
    const float* ranges[] = {range};
    cv::Mat hist;
    cv::calcHist(&hsv, 1, channels, cv::noArray(), hist, 1, bins, ranges, true, false);
    cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
    const float* h = hist.ptr<float>();
    std::copy(h, h + kBins, out);
}

}  // namespace

KeyframeHsv describeKeyframe(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    KeyframeHsv out{};
    histogramOf(hsv, 0, kHueRange, out.data());
    histogramOf(hsv, 1, kSaturationValueRange, out.data() + kBins);
    histogramOf(hsv, 2, kSaturationValueRange, out.data() + 2 * kBins);
    return out;
}

}  // namespace keyframes
