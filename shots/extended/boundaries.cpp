#include <algorithm>
#include <cstdio>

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

std::string evidenceValue(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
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

std::string flashReason(const std::vector<FrameSignature>& frames, int i) {
    const int n = static_cast<int>(frames.size());
    // Frames from 0 here, from 1 in the words.
    auto again = [&](int earlier, int later, const char* what) -> std::string {
        const double d = shiftedDistance(frames[earlier], frames[later], kPanCells);
        const double limit = returnDistance(frames, earlier, later);
        if (d >= limit) return "";
        return "frame " + std::to_string(later + 1) + " shows the picture of frame " +
               std::to_string(earlier + 1) + " again (distance " + evidenceValue(d) + ", below " +
               evidenceValue(limit) + "): " + what;
    };
    for (int k = i + 1; k <= i + kFlashFrames && k < n; ++k)
        if (std::string r = again(i, k, "a flash or a glitch, no cut"); !r.empty()) return r;
    for (int k = i - 1; k >= i - kFlashFrames && k >= 0; --k)
        if (std::string r = again(k, i + 1, "the end of a flash, no cut"); !r.empty()) return r;
    return "";
}

}  // namespace shots::extended
