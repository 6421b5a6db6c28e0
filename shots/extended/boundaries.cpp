#include <algorithm>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {

bool repeatsPicture(const std::vector<FrameSignature>& frames, int first, int last) {
    // A plain field held (a dip's black) repeats in a transition too.
    constexpr double kPlainSpread = 4.0;
    for (int t = std::max(first, 0); t < last && t + 1 < static_cast<int>(frames.size()); ++t)
        if (frames[t].valid && frames[t + 1].valid && lumaSpread(frames[t]) >= kPlainSpread &&
            signatureDistance(frames[t], frames[t + 1]) < kRepeatedPair)
            return true;
    return false;
}
namespace {

bool within(const std::vector<int>& list, int first, int last) {
    const auto it = std::lower_bound(list.begin(), list.end(), first);
    return it != list.end() && *it <= last;
}

void insertSorted(std::vector<int>& list, int value) {
    const auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it == list.end() || *it != value) list.insert(it, value);
}

}  // namespace

bool Boundaries::anyWithin(int first, int last) const {
    return cutWithin(first, last) || gradualWithin(first, last);
}

bool Boundaries::cutWithin(int first, int last) const { return within(cuts, first, last); }

bool Boundaries::gradualWithin(int first, int last) const {
    for (const auto& [a, z] : claimed)
        if (a <= last && first <= z) return true;
    return within(gradual, first, last);
}

void Boundaries::addCut(int last) { insertSorted(cuts, last); }

void Boundaries::removeWithin(int first, int last) {
    const auto outside = [first, last](int x) { return x < first || x > last; };
    cuts.erase(std::stable_partition(cuts.begin(), cuts.end(), outside), cuts.end());
    gradual.erase(std::stable_partition(gradual.begin(), gradual.end(), outside), gradual.end());
}
void Boundaries::addGradual(int last) { insertSorted(gradual, last); }

// How far the picture moves from frame to frame around frame i.
double motionAt(const std::vector<FrameSignature>& frames, int i) {
    return i >= 1 ? signatureDistance(frames[i - 1], frames[i]) : 0.0;
}

// The distance under which frame `later` is frame `earlier` again: the
// return distance, plus what the motion before carries it over the gap.
double returnDistance(const std::vector<FrameSignature>& frames, int earlier, int later) {
    return kReturnDistance + std::min(kMotionAllowance, (later - earlier) * motionAt(frames, earlier));
}

bool returnsToPicture(const std::vector<FrameSignature>& frames, int before, int first, double within) {
    const int n = static_cast<int>(frames.size());
    for (int k = first + 1; k <= first + kFlashFrames && k < n; ++k)
        if (shiftedDistance(frames[before], frames[k], kPanCells) <
            std::min(within, returnDistance(frames, before, k)))
            return true;
    return false;
}

bool endsFlash(const std::vector<FrameSignature>& frames, int i, double within) {
    for (int k = i - 1; k >= i - kFlashFrames && k >= 0; --k)
        if (shiftedDistance(frames[k], frames[i + 1], kPanCells) <
            std::min(within, returnDistance(frames, k, i + 1)))
            return true;
    return false;
}

int litFlashReturn(const std::vector<FrameSignature>& frames, int i) {
    const int n = static_cast<int>(frames.size());
    if (i < 0 || i + 1 >= n || !frames[i].valid || !frames[i + 1].valid) return -1;
    const double picture = meanLuma(frames[i]);
    const double lift = meanLuma(frames[i + 1]) - picture;
    if (lift < kFlashLift) return -1;
    for (int k = i + 2; k <= i + 1 + kLitFlashFrames && k < n; ++k) {
        if (!frames[k].valid) return -1;
        if (shiftedDistance(frames[i], frames[k], kPanCells) < returnDistance(frames, i, k)) return k;
        // Only a strong light hides what moved; it must have faded over
        // the frames before (a picture that stays as bright is a shot of
        // its own) and be gone by now.
        const bool faded = meanLuma(frames[k - 1]) - picture <= (1.0 - kFadedLift) * lift;
        const bool gone = meanLuma(frames[k]) - picture <= kGoneLift * lift;
        if (k - i >= kLitMovedFrames && lift >= kMovedLift && faded && gone &&
            oneRegionChanged(frames[i], frames[k]))
            return k;
        // Darker again without being the picture: the light did not come
        // from a flash over it.
        if (meanLuma(frames[k]) < picture + kGlowLift) return -1;
    }
    return -1;
}

bool isFlash(const std::vector<FrameSignature>& frames, int i, double within) {
    if (returnsToPicture(frames, i, i, within) || endsFlash(frames, i, within)) return true;
    for (int k = i; k >= 0 && k >= i - kLitFlashFrames; --k) {
        const int back = litFlashReturn(frames, k);
        if (back > i) return true;
    }
    return false;
}

}  // namespace shots::extended
