#pragma once
// The windows of frames a stride apart that the stride and the succession
// evidence judge: one scan over the frames, each window judged by the
// frames beside it under both evidences' rules.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {

// Beside a window the picture may change by at most this share of the
// ends' difference in all, and per frame by this share of the window's
// rate (a fade or zoom that runs on through the window is no transition).
inline constexpr double kStillShare = 0.35;
inline constexpr double kStillRateShare = 0.5;
// A cut inside the still stretch beside a window ends it: the picture need
// only hold still up to the cut, over at least this many frames and this
// share of the window.
inline constexpr int kMinStillAtCut = 2;
inline constexpr int kWindowPerStillAtCut = 4;

// Whose rules found a window still on both sides.
enum class WindowRules { Stride, Succession };

// A window [s, e] (its two clean end frames, from 0) that passes, with the
// frames held still before (`still`) and after (`stillAfter`) it.
struct Window {
    int s, e, still, stillAfter;
    double score;
    double ends, outside;    // the ends' difference, the change outside
    bool besideCut = false;  // a cut ends a still stretch beside it
};

// What the scan met: a window that passes under `rules`, or one rejected
// as motion inside a shot (why).
struct Met {
    Window window;
    std::optional<std::string> rejected;
    WindowRules rules = WindowRules::Stride;
};

// The scan, made once for both evidences (over the same frames and cuts).
class WindowScan {
public:
    explicit WindowScan(int threads) : threads_(threads < 1 ? 1 : threads) {}
    // Every window met, by window length and then start.
    const std::vector<Met>& met(const std::vector<FrameSignature>& f, const std::vector<int>& cuts);

private:
    int threads_;
    bool done_ = false;
    std::vector<int> cuts_;
    std::vector<Met> met_;
};

// The succession rules for the frames beside a window w long, from
// s to e (from 0), whose ends differ by `ends`: the frame where the still
// stretch after it ends (`full` frames on, or before a cut in `cuts`; -1
// when too few are left), and the most one side of `still` frames may
// change, `beyond` being how far its outer frame lies past the window's
// near end, away from the far one (in the window's progress).
int successionStillTo(const std::vector<int>& cuts, int s, int e, int full);
double successionSideLimit(double ends, int still, int w, double beyond);

// Places the windows `met` holds under `rules`, as evidence `name`: of
// overlapping ones the shortest, then the one that stands out most, each
// clear of the boundaries already placed; notes those rejected as motion.
void placeWindows(const std::vector<FrameSignature>& f, Boundaries& b, const std::vector<Met>& met,
                  WindowRules rules, const std::string& name);

// Transitions in quick succession: windows found under the succession
// rules, clear of the boundaries already placed.
std::unique_ptr<BoundaryEvidence> makeSuccessionTransitions(std::shared_ptr<WindowScan> scan);
std::unique_ptr<BoundaryEvidence> makeStrideTransitions(std::shared_ptr<WindowScan> scan);

}  // namespace shots::extended
