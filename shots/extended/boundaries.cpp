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
    return within(cuts, first, last) || within(gradual, first, last);
}

void Boundaries::addCut(int last) { insertSorted(cuts, last); }
void Boundaries::addGradual(int last) { insertSorted(gradual, last); }

bool returnsToPicture(const std::vector<FrameSignature>& frames, int before, int first) {
    const int n = static_cast<int>(frames.size());
    for (int k = first + 1; k <= first + kFlashFrames && k < n; ++k)
        if (shiftedDistance(frames[before], frames[k], kPanCells) < kReturnDistance) return true;
    return false;
}

}  // namespace shots::extended
