// Jump cuts in slow motion: frames left out of a take that moves slowly (a
// slow pan, water, one person moving in a hall). Across the jump the
// picture moves at once by what the take's own motion takes many frames to
// do, so one pair of frames differs more than the take's frames do over
// kGap frames on either side, though a shift of the picture explains it
// and it stands only a few times above the neighbouring pairs (coding
// noise and grain add to every pair alike, to a pair kGap frames apart no
// more than to one frame apart); what a change of exposure leaves of it
// must stand as far above, or it is a step of the camera's exposure.
#include <algorithm>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// The take's own motion is measured over up to kGap frames on either side.
constexpr int kGap = 8;
// The jump must stand this many times above that motion, and change the
// picture by at least kMinJump (a slow pan moves the coarse picture by
// 0.0002-0.002 a frame; coding noise alone changes it by 0.001).
constexpr double kOverGap = 1.7;
constexpr double kMinJump = 0.004;
// A flash or a glitch returns to within this share of what a shift of the
// picture leaves of the change (a jump along a pan is that picture
// shifted).
constexpr double kReturnShare = 0.4;
// A boundary already placed this close makes the jump needless.
constexpr int kNearBoundary = 2;
// The picture after the jump stays away from the one before it: the frames
// up to kFlashFrames on are no nearer to it than this share of the jump.
constexpr double kStaysAway = 0.8;

// The most the take changes between frame `from` and the frames up to kGap
// away in direction dir (-1: back, +1: on).
double motionOver(const std::vector<FrameSignature>& f, int from, int dir) {
    const int n = static_cast<int>(f.size());
    double most = 0.0;
    for (int k = 1; k <= kGap; ++k) {
        const int t = from + dir * k;
        if (t < 0 || t >= n || !f[t].valid) return -1.0;
        most = std::max(most, signatureDistance(f[from], f[t]));
    }
    return most;
}

class SlowJumps final : public BoundaryEvidence {
public:
    std::string name() const override { return "slowjumps"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const int n = static_cast<int>(f.size());
        for (int i = kGap; i + 1 + kGap < n; ++i) {
            if (!f[i].valid || !f[i + 1].valid) continue;
            const double change = signatureDistance(f[i], f[i + 1]);
            if (change < kMinJump) continue;
            // Cheap first: above both neighbouring pairs.
            if (change < kOverGap * signatureDistance(f[i - 1], f[i]) ||
                change < kOverGap * signatureDistance(f[i + 1], f[i + 2]))
                continue;
            const double before = motionOver(f, i, -1), after = motionOver(f, i + 1, +1);
            // A take in which nothing moves (frames repeated) shows no jump.
            if (std::min(before, after) < kRepeatedPair || change < kOverGap * std::max(before, after))
                continue;
            const int last = i + 1;
            if (b.anyWithin(last - kNearBoundary, last + kNearBoundary)) continue;
            const std::vector<std::pair<std::string, double>> values = {
                {"change", change}, {"take before", before}, {"take after", after}};
            bool stays = true;
            for (int k = i + 2; k <= i + 1 + kFlashFrames && k < n; ++k)
                stays = stays && f[k].valid && signatureDistance(f[i], f[k]) >= kStaysAway * change;
            if (!stays || isFlash(f, i, kReturnShare * shiftedDistance(f[i], f[i + 1], kPanCells))) {
                b.note(name(), last, false, "the picture returns: a flash or a glitch", values);
                continue;
            }
            // What a change of exposure leaves of the change must still
            // stand above the take's motion: a small step of exposure in a
            // slow take changes every pair by noise alone but for the step.
            const double left =
                std::min(fitTone(f[i], f[i + 1]).residual, fitToneCurve(f[i], f[i + 1]).residual);
            if (exposureExplains(f[i], f[i + 1], change) || left < kMinJump ||
                left < kOverGap * std::max(before, after)) {
                b.note(name(), last, false, "a change of exposure", values);
                continue;
            }
            b.addCut(last);
            b.note(name(), last, true,
                   "a jump: one pair changes more than the take does over 8 frames on either side", values);
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeSlowJumps() { return std::make_unique<SlowJumps>(); }

}  // namespace shots::extended
