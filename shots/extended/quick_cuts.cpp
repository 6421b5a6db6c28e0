// Cuts wherever two consecutive frames differ at once and for good: the
// frame-to-frame method passes over half a second after each cut and needs
// keypoints; this needs neither. The frames after the change must stay
// unlike the frame before it for longer than a flash lasts, and the change
// must not be a pan (a shifted comparison explains it) nor part of a
// steady change (its neighbours change far less).
#include <algorithm>
#include <cstdlib>

#include "shots/extended/evidence.hpp"

namespace shots::extended {
namespace {

// The change between the two frames, straight and allowing for a pan.
constexpr double kCutDistance = 0.10;
constexpr double kCutShiftedDistance = 0.07;
// The change must stand this many times above the neighbouring pairs'.
constexpr double kPeakFactor = 2.5;
// A smaller change, from kSmallCutDistance, must stand kSmallPeakFactor
// times above its neighbours, and a shift of the picture may explain at
// most 1 - kSmallShiftedShare of it.
constexpr double kSmallCutDistance = 0.035;
constexpr double kSmallPeakFactor = 5.0;
constexpr double kSmallShiftedShare = 0.8;
// Such a change is a glitch only when the picture comes back to within this
// share of it.
constexpr double kSmallReturnShare = 0.4;
// Cuts already placed within this many frames make another one needless;
// so do gradual boundaries within kGradualReach (the last step of a
// transition can be abrupt).
constexpr int kSameCutReach = 2;
constexpr int kGradualReach = 8;

bool nearGradual(const Boundaries& b, int last) {
    return std::any_of(b.gradual.begin(), b.gradual.end(),
                       [last](int g) { return std::abs(g - last) <= kGradualReach; });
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
            const double around =
                std::max(signatureDistance(f[i - 1], f[i]), signatureDistance(f[i + 1], f[i + 2]));
            // A large change far above its neighbours that no pan explains;
            // or a smaller one (a jump cut inside one take, a cut between
            // two alike shots) standing out further still, and not
            // explained by any shift at all.
            const bool largePeak = change >= kCutDistance && change >= kPeakFactor * around;
            const bool smallPeak = change >= kSmallPeakFactor * around;
            if (!largePeak && !smallPeak) continue;
            const double shifted = shiftedDistance(f[i], f[i + 1], kPanCells);
            const bool large = largePeak && shifted >= kCutShiftedDistance;
            const bool small = smallPeak && shifted >= kSmallShiftedShare * change;
            if (!large && !small) continue;
            const int last = i + 1;
            const std::vector<std::pair<std::string, double>> values = {
                {"change", change}, {"around", around}, {"shifted", shifted}};
            if (isFlash(f, i, large ? 1.0 : kSmallReturnShare * change)) {
                b.note(name(), last, false, "a flash or a glitch: the picture returns", values);
                continue;
            }
            if (b.anyWithin(last - kSameCutReach, last + kSameCutReach)) continue;
            if (nearGradual(b, last)) {
                b.note(name(), last, false, "the abrupt step of a gradual transition", values);
                continue;
            }
            b.addCut(last);
            b.note(name(), last, true,
                   large ? "an abrupt change that lasts"
                         : "a small abrupt change far above its neighbours that no shift explains",
                   values);
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeQuickCuts() { return std::make_unique<QuickCuts>(); }

}  // namespace shots::extended
