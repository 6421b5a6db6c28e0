/*
 * Answers the transition checks by going back to the video: window questions run through a frame
 * cache, end-frame questions fetch two scaled pictures, describe both and score them. Scaling and
 * scoring are free functions that the recorded-window path calls too, which keeps the two paths'
 * scores comparable. The cache and the direct seeks share one reader.
 */
#include "shots/reread_windows.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "shots/transition_checks.hpp"

namespace shots {

float RereadWindows::monotonicPointFraction(int first, int end) {
    // The qualifier is needed: the member of the same name hides the free function.
    return shots::monotonicPointFraction(windows_, first, end);
}

bool RereadWindows::hasInclinedSliceLine(int first, int end) {
    return shots::hasInclinedSliceLine(windows_, first, end);
}

cv::Mat scaleEndFrame(const cv::Mat& bgr, bool resize, float fx, float fy) {
    // A deep copy, because callers reuse bgr for the next read while keeping this result.
    if (!resize) return bgr.clone();
    cv::Mat scaled;
    cv::resize(bgr, scaled, cv::Size(0, 0), fx, fy, cv::INTER_LINEAR);
    return scaled;
}

float endFrameSimilarity(FeatureTools& tools, const cv::Mat& a, const cv::Mat& b) {
    const FrameFeatures fa = describeFrameOnHost(tools, a);
    const FrameFeatures fb = describeFrameOnHost(tools, b);
    const double h = histogramAgreement(fa.histogram, fb.histogram);
    const unsigned good =
        countGoodMatches(tools.matcher, fa.orb.descriptors.get(), fb.orb.descriptors.get());
    // With h = -0.8 and ratios 0.5 and 0.3 the result is 0.8 * 0.5 * 0.8 = 0.32.
    const float rA = matchRatio(good, fa.orb.keypointCount);
    const float rB = matchRatio(good, fb.orb.keypointCount);
    // The histogram agreement enters once here, not cubed.
    return static_cast<float>(std::fabs(h) * 0.5 * (static_cast<double>(rA) + rB));
}

cv::Mat RereadWindows::scaleEndFrame(const cv::Mat& bgr) const {
    return shots::scaleEndFrame(bgr, resize_, fx_, fy_);
}

cv::Mat RereadWindows::endFrame(int position) {
    // The windows just read usually hold the end frames; else seek.
    cv::Mat held = windows_.kept(position);
    if (!held.empty()) return held;
    cv::Mat frame;
    source_.seek(position);
    // An empty picture signals a failed read, which endFrameSimilarity turns into nullopt rather
    // than a score of 0.
    if (!source_.read(frame)) return {};
    return scaleEndFrame(frame);
}

std::optional<float> RereadWindows::endFrameSimilarity(int a, int b) {
    const cv::Mat frameA = endFrame(a);
    const cv::Mat frameB = endFrame(b);
    if (frameA.empty() || frameB.empty()) return std::nullopt;
    return shots::endFrameSimilarity(tools_, frameA, frameB);
}

}  // namespace shots
