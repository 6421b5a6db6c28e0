#include "scenes/keyframe_distance.hpp"

#include <cmath>

namespace scenes {
namespace {

constexpr int kKeyframesPerShot = 3;
constexpr int kPairs = kKeyframesPerShot * kKeyframesPerShot;
// Start value of the running minimum; every real distance lies below it.
constexpr float kNoDistance = 10000.0f;

}  // namespace

const keyframes::KeyframeHsv& keyframeHistogram(const keyframes::KeyframeHistograms& histograms,
                                                std::size_t index) {
    static const keyframes::KeyframeHsv kEmpty{};
    return index < histograms.size() ? histograms[index] : kEmpty;
}

float keyframeDistance(const keyframes::KeyframeHistograms& histograms, int a, int b) {
    const float* p[kKeyframesPerShot];
    const float* q[kKeyframesPerShot];
    for (int s = 0; s < kKeyframesPerShot; ++s) {
        p[s] = keyframeHistogram(histograms, std::size_t(kKeyframesPerShot) * a + s).data();
        q[s] = keyframeHistogram(histograms, std::size_t(kKeyframesPerShot) * b + s).data();
    }
    // The nine sums are independent; running them side by side over k keeps
    // each one's order of additions while the processor overlaps them.
    float sums[kPairs] = {};
    for (int k = 0; k < keyframes::kHsvValues; ++k) {
        for (int s = 0; s < kKeyframesPerShot; ++s) {
            const double pk = p[s][k];
            for (int t = 0; t < kKeyframesPerShot; ++t) {
                const double d = pk - static_cast<double>(q[t][k]);
                float& sum = sums[s * kKeyframesPerShot + t];
                sum = static_cast<float>(static_cast<double>(sum) + d * d);
            }
        }
    }
    float best = kNoDistance;
    for (float sum : sums) {
        const float d = std::sqrt(sum);
        if (best > d) best = d;
    }
    return best;
}

}  // namespace scenes
