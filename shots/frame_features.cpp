/*
 * Turns a frame into a hue-saturation histogram and ORB features, and scores how alike two such
 * descriptions are. frameScaleFor gives the scale that describeFrame applies before it builds both
 * parts. For a score, countGoodMatches makes one count, matchRatio divides it by each frame's
 * keypoint count, and the mean of the two ratios is weighted by the cube of the histogram
 * agreement. Nothing is kept between calls: device, detector and matcher come from the caller.
 */
#include "shots/frame_features.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace shots {
namespace {

constexpr double kMaxUnscaledWidth = 600.0;  // wider frames are scaled down
constexpr double kWorkingWidth = 512.0;      // ... to this width
constexpr double kRatioTest = 0.8;           // nearest vs second-nearest distance

}  // namespace

// A 1920x1080 frame gets 512 / 1920 = 0.267 on both axes, so 288 rows, while one exactly 600 wide
// is left alone. With a height of 0 the one-row guard is skipped.
FrameScale frameScaleFor(double frameWidth, double frameHeight) {
    FrameScale s;
    if (frameWidth > kMaxUnscaledWidth) {
        s.resize = true;
        s.fx = s.fy = kWorkingWidth / frameWidth;
        // A frame so wide that its scaled height rounds to no row at all
        // (2050x2) keeps one row; cv::resize rounds the scaled extents.
        if (frameHeight > 0.0 && cv::saturate_cast<int>(frameHeight * s.fy) < 1)
            s.fy = 1.0 / frameHeight;
    }
    return s;
}

FrameFeatures describeFrame(FeatureTools& tools, const cv::Mat& bgr, const FrameScale& scale,
                            cv::Mat* greyOut) {
    device::ComputeDevice& dev = tools.device;
    device::DeviceMatPtr working = dev.upload(bgr);
    if (scale.resize) working = dev.resize(*working, scale.fx, scale.fy);
    FrameFeatures f;
    // On the host the histogram is counted from the frame itself; a device
    // sends back only the HSV image.
    if (dev.onHost()) {
        f.histogram = hueSaturationHistogramOfBgr(dev.download(*working));
    } else {
        const device::DeviceMatPtr hsv = dev.convertColor(*working, cv::COLOR_BGR2HSV);
        f.histogram = hueSaturationHistogram(dev.download(*hsv));
    }
    const device::DeviceMatPtr grey = dev.convertColor(*working, cv::COLOR_RGB2GRAY);
    if (greyOut != nullptr) *greyOut = dev.download(*grey);
    f.orb = tools.orb.detect(*grey);
    return f;
}

FrameFeatures describeFrameOnHost(FeatureTools& tools, const cv::Mat& bgr) {
    cv::Mat grey;
    // Must stay the same conversion code as in describeFrame: changing one alone would give the
    // two paths different grey levels, and their descriptors would no longer compare.
    cv::cvtColor(bgr, grey, cv::COLOR_RGB2GRAY);
    FrameFeatures f;
    f.histogram = hueSaturationHistogramOfBgr(bgr);
    f.orb = tools.orb.detect(*tools.device.upload(grey));
    return f;
}

// The nearest distance must lie clearly below the second: 40 against 50 passes, as 0.8 * 50 = 40,
// and 41 does not. Each query descriptor is judged by itself, so several may count the same train
// descriptor.
unsigned countGoodMatches(device::HammingMatcher& matcher, const device::DeviceMat* query,
                          const device::DeviceMat* train) {
    const device::MatchLists lists = matcher.knnMatch2(query, train);
    unsigned good = 0;
    for (const std::vector<cv::DMatch>& list : lists) {
        if (list.size() < 2) continue;  // a single train descriptor gives one entry
        // Hamming distances are whole numbers, so the product rounded to float
        // or not selects the same matches.
        if (list[0].distance <= static_cast<float>(kRatioTest * list[1].distance)) ++good;
    }
    return good;
}

// The count can exceed the train frame's keypoints: 30 matches over 20 keypoints make 1.5, which
// is returned as 0 and not capped at 1.
float matchRatio(unsigned goodCount, int keypointCount) {
    const int n = keypointCount == 0 ? 1 : keypointCount;
    const float ratio = static_cast<float>(goodCount) / static_cast<float>(n);
    return ratio > 1.0f ? 0.0f : ratio;
}

double histogramAgreement(const cv::Mat& histogramA, const cv::Mat& histogramB) {
    const double c = cv::compareHist(histogramA, histogramB, cv::HISTCMP_CORREL);
    const double b = cv::compareHist(histogramA, histogramB, cv::HISTCMP_BHATTACHARYYA);
    return 0.5 * (c + (1.0 - b));
}

void matchRatios(device::HammingMatcher& matcher, const device::OrbFeatures& previous,
                 const device::OrbFeatures& current, std::vector<FrameSimilarity>& pairs,
                 std::size_t i) {
    const unsigned good =
        countGoodMatches(matcher, previous.descriptors.get(), current.descriptors.get());
    pairs[i].matchRatioPrev = matchRatio(good, previous.keypointCount);
    pairs[i].matchRatioCur = matchRatio(good, current.keypointCount);
}

float combinedSimilarity(device::HammingMatcher& matcher, const FrameFeatures& a,
                         const FrameFeatures& b) {
    const double h = histogramAgreement(a.histogram, b.histogram);
    const unsigned good = countGoodMatches(matcher, a.orb.descriptors.get(), b.orb.descriptors.get());
    const float rA = matchRatio(good, a.orb.keypointCount);
    const float rB = matchRatio(good, b.orb.keypointCount);
    // The correlation, and with it h, can be negative; fabs keeps the score from following. An h
    // of 0.5 with ratios 0.2 and 0.4 gives 0.125 * 0.5 * 0.6 = 0.0375.
    return static_cast<float>(std::fabs(h * h * h) * 0.5 * (static_cast<double>(rA) + rB));
}

FrameSimilarity compareFrames(device::HammingMatcher& matcher, const FrameFeatures& previous,
                              const FrameFeatures& current) {
    // matchRatios writes by index into a vector, hence a vector of one; it must not grow while r
    // refers to its element.
    std::vector<FrameSimilarity> one(1);
    FrameSimilarity& r = one[0];
    r.histCorrelation = static_cast<float>(
        cv::compareHist(previous.histogram, current.histogram, cv::HISTCMP_CORREL));
    r.histOverlap = static_cast<float>(
        1.0 - cv::compareHist(previous.histogram, current.histogram, cv::HISTCMP_BHATTACHARYYA));
    matchRatios(matcher, previous.orb, current.orb, one, 0);
    const float h = std::fabs(static_cast<float>(
        (static_cast<double>(r.histCorrelation) + r.histOverlap) * 0.5));
    const double m = (static_cast<double>(r.matchRatioPrev) + r.matchRatioCur) * 0.5;
    // The same formula as combinedSimilarity, but from parts already rounded to float, so the two
    // may differ in the last digits for the same frames.
    r.combined = static_cast<float>(static_cast<double>(h) * h * h * m);
    return r;
}

}  // namespace shots
