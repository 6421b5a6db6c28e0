// Where the frame-to-frame method's gradual boundaries lie: it finds them
// as valleys of a curve smoothed over 11 pairs, so a short transition can
// come out several frames early or late, outside its own span. The frames
// a few apart show where the picture changes most; a boundary moves there
// when that change clearly stands above the change where it lies.
#include <algorithm>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// How far a boundary may move, and the stride of the comparison (frames on
// each side of the spot).
constexpr int kReach = 8;
constexpr int kHalfStride = 2;
// The change at the new spot: at least this, and this many times the
// change at the old one.
constexpr double kMinChange = 0.08;
constexpr double kStandsAbove = 1.5;
// Frames compared outside the spot, to tell motion in the shot from it.
constexpr int kStill = 3;

double strideChange(const std::vector<FrameSignature>& f, int c) {
    const int n = static_cast<int>(f.size());
    if (c - kHalfStride < 0 || c + kHalfStride >= n) return 0.0;
    return signatureDistance(f[c - kHalfStride], f[c + kHalfStride]);
}

class GradualPlacement final : public BoundaryEvidence {
public:
    std::string name() const override { return "placement"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const std::vector<int> original = b.gradual;
        for (std::size_t k = 0; k < original.size(); ++k) {
            const int g = original[k];
            // Frames from 0: the boundary ends its shot at frame g - 1, the
            // change lies between g - 1 and g.
            const double here = std::max(strideChange(f, g - 1), strideChange(f, g));
            int best = g;
            double bestChange = here;
            for (int c = g - kReach; c <= g + kReach; ++c) {
                const double change = strideChange(f, c);
                if (change > bestChange) {
                    bestChange = change;
                    best = c;
                }
            }
            // The change is greatest between frames best - 1 and best (from
            // 0) or so: the shot ends at frame best (from 1).
            if (best == g || bestChange < kMinChange || bestChange < kStandsAbove * here) continue;
            const int s = best - kHalfStride, e = best + kHalfStride;
            const int n = static_cast<int>(f.size());
            if (s - kStill < 0 || e + kStill >= n) continue;
            const double outside = std::max(signatureDistance(f[s - kStill], f[s]),
                                            signatureDistance(f[e], f[e + kStill]));
            if (repeatsPicture(f, s + 1, e - 1)) {
                b.note(name(), best, false,
                       "not moved: a picture repeats there, so no transition is under way",
                       {{"from", g}, {"change", bestChange}});
                continue;
            }
            if (const auto why = motionInsideShot(f, s, e, e - s, kStill, bestChange, outside)) {
                b.note(name(), best, false, "not moved: " + *why, {{"from", g}, {"change", bestChange}});
                continue;
            }
            const int lo = std::min(g, best), hi = std::max(g, best);
            // Another boundary between the two spots: they are not the same transition.
            if (b.cutWithin(lo, hi) ||
                std::any_of(b.gradual.begin(), b.gradual.end(),
                            [&](int x) { return x != g && x >= lo && x <= hi; }))
                continue;
            b.gradual.erase(std::find(b.gradual.begin(), b.gradual.end(), g));
            b.addGradual(best);
            b.note(name(), g, false, "moved to where the picture changes most nearby",
                   {{"to", best}, {"change there", bestChange}, {"change here", here}});
            b.note(name(), best, true, "where the picture changes most near a gradual boundary",
                   {{"from", g}, {"change", bestChange}, {"change before", here}});
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeGradualPlacement() {
    return std::make_unique<GradualPlacement>();
}

}  // namespace shots::extended
