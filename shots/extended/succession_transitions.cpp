// Transitions in quick succession: a transition starting a few frames after
// a cut or after another transition, or ending a few frames before a cut.
// The stride rules want the picture still over half a window on either
// side, and make a window needless when a boundary lies within those frames
// and six more; between two changes a few frames apart neither holds. Here
// a window is judged as the stride evidence judges it, except that
//  - a cut ends the still stretch after a window as well as before it;
//  - the shot on one side of a window may move, faster than half the
//    window's rate, as long as its change does not carry on along the
//    window's (a moving shot, not a fade or zoom running on through the
//    window), while the other side holds still as the stride rules want
//    (both sides moving alike are one take's motion);
//  - a boundary already placed makes the window needless only within the
//    frames held still beside it (or six frames): one further off lies
//    past those still frames, at a change of its own.
#include <algorithm>

#include "shots/extended/window_scan.hpp"

namespace shots::extended {
namespace {

// Per frame, the picture beside a window may change by kStillRateShare of
// the window's rate where its change carries on along the window's (by
// more than kRunOnShare of that rate), and by kMovingRateShare where it goes
// elsewhere.
constexpr double kRunOnShare = 0.5;
constexpr double kMovingRateShare = 0.8;
// Over a longer window a moving side's own motion would make most of the
// ends' difference: there both sides hold still as the stride rules want.
constexpr int kLongestMovingWindow = 20;

class SuccessionTransitions final : public BoundaryEvidence {
public:
    explicit SuccessionTransitions(std::shared_ptr<WindowScan> scan) : scan_(std::move(scan)) {}
    std::string name() const override { return "succession"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        placeWindows(f, b, scan_->met(f, b.cuts), WindowRules::Succession, name());
    }

private:
    std::shared_ptr<WindowScan> scan_;
};

}  // namespace

int successionStillTo(const std::vector<int>& cuts, int s, int e, int full) {
    int last = e + full;
    // A cut at c ends its shot at frame c - 1 (from 0).
    const auto it = std::lower_bound(cuts.begin(), cuts.end(), e + 1);
    if (it != cuts.end() && *it - 1 < last) last = *it - 1;
    const int least = std::min(full, std::max(kMinStillAtCut, (e - s) / kWindowPerStillAtCut));
    return last - e < least ? -1 : last;
}

double successionSideLimit(double ends, int still, int w, double beyond) {
    const bool moving = beyond <= kRunOnShare * still / w && w <= kLongestMovingWindow;
    return std::min(kStillShare * ends, (moving ? kMovingRateShare : kStillRateShare) * ends / w * still);
}

std::unique_ptr<BoundaryEvidence> makeSuccessionTransitions(std::shared_ptr<WindowScan> scan) {
    return std::make_unique<SuccessionTransitions>(std::move(scan));
}

}  // namespace shots::extended
