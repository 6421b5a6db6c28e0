// Cuts wherever two consecutive frames differ at once and for good: the
// frame-to-frame method passes over half a second after each cut and needs
// keypoints; this needs neither. The frames after the change must stay
// unlike the frame before it for longer than a flash lasts, and the change
// must not be a pan (a shifted comparison explains it) nor part of a
// steady change (its neighbours change far less). A cut into a shot that
// moves fast (or out of one) stands out on its still side only: there the
// two pictures must also share no content in place.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// The change between the two frames, straight and allowing for a pan.
constexpr double kCutDistance = 0.10;
constexpr double kCutShiftedDistance = 0.07;
// The change must stand this many times above the neighbouring pairs'.
constexpr double kPeakFactor = 2.5;
// A smaller change, from kSmallCutDistance, must stand kSmallPeakFactor
// times above the kSmallSideFrames pairs on either side, and a shift of the
// picture may explain at most 1 - kSmallShiftedShare of it. (A take of text
// typed on a screen steps by 0.006-0.008 every few frames: below the floor.)
constexpr double kSmallCutDistance = 0.009;
constexpr double kSmallPeakFactor = 4.0;
constexpr int kSmallSideFrames = 2;
constexpr double kSmallShiftedShare = 0.8;
// A change standing kJumpPeakFactor times above the take's own motion
// (over kSideFrames pairs on either side) is a jump in the take even when a
// shift of the picture explains it: a slow pan moves the picture a little a
// frame, a jump over the frames left out moves it at once.
constexpr double kJumpPeakFactor = 8.0;
// A change is a flash or a glitch only when the picture comes back to
// within this share of it (small changes, large ones): the allowance for
// the motion in the shot alone would take a jump in a moving take back.
constexpr double kSmallReturnShare = 0.4;
constexpr double kLargeReturnShare = 0.6;
// Cuts already placed within this many frames make another one needless;
// so do gradual boundaries within kGradualReach (the last step of a
// transition can be abrupt).
constexpr int kSameCutReach = 2;
constexpr int kGradualReach = 8;
// A change standing this many times above the changes on one side (over
// kSideFrames pairs) and kMovingSideFactor times above those on the other
// is a cut between a still shot and a moving one.
constexpr double kStillSideFactor = 10.0;
constexpr double kMovingSideFactor = 1.5;
constexpr int kSideFrames = 3;
static_assert(kSmallSideFrames <= kSideFrames);
// Frames past a gradual boundary compared with the first frame after a cut
// before it, to tell the frame-to-frame method's misreading of the motion
// after the cut from a transition of its own.
constexpr int kPastGradual = 4;

// The nearest gradual boundary within kGradualReach of `last`, or 0.
int nearGradual(const Boundaries& b, int last) {
    int best = 0;
    for (int g : b.gradual)
        if (std::abs(g - last) <= kGradualReach && (best == 0 || std::abs(g - last) < std::abs(best - last)))
            best = g;
    return best;
}

// The changes between consecutive frames on either side of the pair i,
// i + 1 (from 0): back[k] between i - k - 1 and i - k, ahead[k] between
// i + k + 1 and i + k + 2, 0 past either end of the video.
struct Sides {
    std::array<double, kSideFrames> back{}, ahead{};
    // The largest change over the nearest `pairs` pairs.
    static double most(const std::array<double, kSideFrames>& side, int pairs) {
        return *std::max_element(side.begin(), side.begin() + pairs);
    }
};

// Repeated pictures (kRepeatedPair) show none of the take's motion: the
// sides pass over up to kRepeatReach such pairs to the next new picture.

Sides sidesOf(const std::vector<FrameSignature>& f, int i) {
    const int n = static_cast<int>(f.size());
    Sides s;
    int back = i, ahead = i + 1, skippedBack = 0, skippedAhead = 0;
    for (int k = 0; k < kSideFrames; ++k) {
        while (back - 1 >= 0) {
            s.back[k] = signatureDistance(f[back - 1], f[back]);
            --back;
            if (s.back[k] >= kRepeatedPair || skippedBack == kRepeatReach) break;
            ++skippedBack;
        }
        while (ahead + 1 < n) {
            s.ahead[k] = signatureDistance(f[ahead], f[ahead + 1]);
            ++ahead;
            if (s.ahead[k] >= kRepeatedPair || skippedAhead == kRepeatReach) break;
            ++skippedAhead;
        }
    }
    return s;
}

// Whether the gradual boundary g after a cut at `last` (the cut's later
// frame is `last` from 0) is only the motion in the shot after the cut.
bool motionAfterCut(const std::vector<FrameSignature>& f, int last, int g) {
    const int n = static_cast<int>(f.size());
    const int s = last, e = std::min(g + kPastGradual, n - 1);
    if (e - s < 2 || e + kSideFrames >= n) return false;
    const double ends = signatureDistance(f[s], f[e]);
    const double outside = signatureDistance(f[e], f[e + kSideFrames]);
    return motionInsideShot(f, s, e, e - s, kSideFrames, ends, outside).has_value();
}

// What the change between frames i and i + 1 stands out as, if it is a cut
// candidate at all.
struct Peak {
    double change, around, before, after, shifted;
    bool stillBefore, large, small, oneSided, jump;
};
std::optional<Peak> peakAt(const std::vector<FrameSignature>& f, int i, double change) {
    const Sides sides = sidesOf(f, i);
    const double around = std::max(Sides::most(sides.back, 1), Sides::most(sides.ahead, 1));
    // A large change far above its neighbours that no pan explains;
    // or a smaller one (a jump cut inside one take, a cut between
    // two alike shots) standing out further still, and not
    // explained by any shift at all; or a large one far above the
    // still side of a cut between a still and a moving shot.
    const bool largePeak = change >= kCutDistance && change >= kPeakFactor * around;
    const bool smallPeak = change >= kSmallPeakFactor * std::max(Sides::most(sides.back, kSmallSideFrames),
                                                                 Sides::most(sides.ahead, kSmallSideFrames));
    const double before = Sides::most(sides.back, kSideFrames);
    const double after = Sides::most(sides.ahead, kSideFrames);
    const bool stillBefore = change >= kStillSideFactor * before;
    const bool oneSidedPeak = change >= kCutDistance &&
                              ((stillBefore && change >= kMovingSideFactor * after) ||
                               (change >= kStillSideFactor * after && change >= kMovingSideFactor * before));
    const bool jumpPeak = change >= kJumpPeakFactor * std::max(before, after);
    if (!largePeak && !smallPeak && !oneSidedPeak && !jumpPeak) return std::nullopt;
    const double shifted = shiftedDistance(f[i], f[i + 1], kPanCells);
    const bool large = largePeak && shifted >= kCutShiftedDistance;
    const bool small = smallPeak && shifted >= kSmallShiftedShare * change;
    // The moving side is motion by definition here: only what the
    // two pictures show tells a cut from it.
    const bool oneSided = !large && oneSidedPeak && shifted >= kCutShiftedDistance &&
                          !motionInsideShot(f, i, i + 1, 1, kSideFrames, change, 0.0);
    const bool jump = !large && !small && !oneSided && jumpPeak;
    if (!large && !small && !oneSided && !jump) return std::nullopt;
    return Peak{change, around, before, after, shifted, stillBefore, large, small, oneSided, jump};
}

class QuickCuts final : public BoundaryEvidence {
public:
    std::string name() const override { return "cuts"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const int n = static_cast<int>(f.size());
        for (int i = 1; i + 2 < n; ++i) {
            if (!f[i].valid || !f[i + 1].valid) continue;
            const double change = signatureDistance(f[i], f[i + 1]);
            if (change < kSmallCutDistance) continue;
            const std::optional<Peak> peak = peakAt(f, i, change);
            if (!peak) continue;
            const double around = peak->around, before = peak->before, after = peak->after,
                         shifted = peak->shifted;
            const bool stillBefore = peak->stillBefore, large = peak->large, oneSided = peak->oneSided,
                       jump = peak->jump;
            const int last = i + 1;
            const std::vector<std::pair<std::string, double>> values = {
                {"change", change}, {"around", around}, {"shifted", shifted},
                {"before", before}, {"after", after}};
            // A jump along a pan returns only to within what the shift
            // leaves of it: the frame after it is that picture shifted.
            const double returnScale = jump ? shifted : change;
            if (isFlash(f, i, (large || oneSided ? kLargeReturnShare : kSmallReturnShare) * returnScale)) {
                b.note(name(), last, false, "a flash or a glitch: the picture returns", values);
                continue;
            }
            if (b.cutWithin(last - kSameCutReach, last + kSameCutReach)) continue;
            const int g = nearGradual(b, last);
            // A span a transition is known to fill.
            if (g == 0 && b.gradualWithin(last - kSameCutReach, last + kSameCutReach)) continue;
            // A large change standing kPeakFactor times above all the
            // kSideFrames pairs on both sides has clean frames either side:
            // no transition is under way at it, so it is a cut of its own
            // beside a gradual boundary more than kSideFrames frames away
            // (a cut a few frames after a cross-fade).
            const bool cleanAround =
                large && change >= kPeakFactor * std::max(before, after) && std::abs(g - last) > kSideFrames;
            if (g != 0 && cleanAround) {
                b.addCut(last);
                b.note(name(), last, true,
                       "an abrupt change between clean frames, beside a transition a few frames away",
                       {{"change", change}, {"before", before}, {"after", after}, {"transition", g}});
                continue;
            }
            if (g != 0) {
                // After a still picture the change cannot end a transition
                // under way: a gradual boundary just after it is the shot's
                // own motion when the frames past it show one shot.
                if (!(large || oneSided) || !stillBefore || g < last || !motionAfterCut(f, last, g)) {
                    b.note(name(), last, false, "the abrupt step of a gradual transition", values);
                    continue;
                }
                b.gradual.erase(std::find(b.gradual.begin(), b.gradual.end(), g));
                b.note(name(), g, false, "the motion after a cut from a still picture", {{"cut", last}});
            }
            b.addCut(last);
            b.note(name(), last, true,
                   large      ? "an abrupt change that lasts"
                   : oneSided ? "an abrupt change from a still picture or into one that lasts"
                   : jump     ? "a jump: a change far above the take's own motion, though a shift explains it"
                              : "a small abrupt change far above its neighbours that no shift explains",
                   values);
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeQuickCuts() { return std::make_unique<QuickCuts>(); }

}  // namespace shots::extended
