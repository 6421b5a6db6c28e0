#include <algorithm>

#include "shots/extended/evidence.hpp"

namespace shots::extended {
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

bool returnsToPicture(const std::vector<FrameSignature>& frames, int before, int first) {
    const int n = static_cast<int>(frames.size());
    for (int k = first + 1; k <= first + kFlashFrames && k < n; ++k)
        if (shiftedDistance(frames[before], frames[k], kPanCells) < returnDistance(frames, before, k))
            return true;
    return false;
}

bool endsFlash(const std::vector<FrameSignature>& frames, int i) {
    for (int k = i - 1; k >= i - kFlashFrames && k >= 0; --k)
        if (shiftedDistance(frames[k], frames[i + 1], kPanCells) < returnDistance(frames, k, i + 1))
            return true;
    return false;
}

bool isFlash(const std::vector<FrameSignature>& frames, int i) {
    return returnsToPicture(frames, i, i) || endsFlash(frames, i);
}

}  // namespace shots::extended
