/*
 * Answers the verification's questions from the video itself: two go to the window checks on the
 * same source, the third compares two single frames by histogram and matched keypoints.
 */
#include "shots/video_evidence.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "shots/transition_checks.hpp"

namespace shots {

float VideoEvidence::monotonicPointFraction(int first, int end) {
    return shots::monotonicPointFraction(source_, first, end);
}

bool VideoEvidence::hasInclinedSliceLine(int first, int end) {
    return shots::hasInclinedSliceLine(source_, first, end);
}

std::optional<float> VideoEvidence::endFrameSimilarity(int a, int b) {
    cv::Mat frameA, frameB;
    // Each read has its own seek, so the position an earlier window check left behind does not
    // matter.
    source_.seek(a);
    source_.read(frameA);
    source_.seek(b);
    source_.read(frameB);
    // An empty result leaves the candidate standing as Unverified instead of rejecting it.
    if (frameA.empty() || frameB.empty()) return std::nullopt;

    auto describe = [&](const cv::Mat& frame) {
        if (!resize_) return describeFrameOnHost(tools_, frame);
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(0, 0), fx_, fy_, cv::INTER_LINEAR);
        return describeFrameOnHost(tools_, scaled);
    };
    const FrameFeatures fa = describe(frameA);
    const FrameFeatures fb = describe(frameB);
    const double h = histogramAgreement(fa.histogram, fb.histogram);
    const unsigned good =
        countGoodMatches(tools_.matcher, fa.orb.descriptors.get(), fb.orb.descriptors.get());
    // One match count is set against each frame's own keypoints; h = -0.8 with ratios 0.5 and 0.3
    // gives 0.8 x 0.4 = 0.32.
    const float rA = matchRatio(good, fa.orb.keypointCount);
    const float rB = matchRatio(good, fb.orb.keypointCount);
    // The histogram agreement enters once here, not cubed.
    return static_cast<float>(std::fabs(h) * 0.5 * (static_cast<double>(rA) + rB));
}

}  // namespace shots
