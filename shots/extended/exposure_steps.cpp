// A camera's automatic exposure steps the brightness from one frame to the
// next (a few grey levels, sometimes over two or three frames) while the
// picture stays: one gain and offset fitted between the two frames then
// explain the whole change, and what is left is no more than the take's
// own motion. A cut between two pictures leaves most of its change.
#include <algorithm>
#include <cmath>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// A change of exposure keeps its gain within these bounds (a fade to a
// plain field goes further and is a transition).
constexpr double kMinGain = 0.75;
constexpr double kMaxGain = 1.33;
// What the fit leaves: at most this share of the change, and at most the
// larger frame-to-frame change on either side (the take's motion) times
// kMotionFactor plus kCodingNoise (what coding leaves of a still picture).
constexpr double kLeftShare = 0.35;
constexpr double kMotionFactor = 1.5;
constexpr double kCodingNoise = 0.004;
// A step may come over this many frames: the fit also spans them.
constexpr int kRampFrames = 3;

class ExposureSteps final : public BoundaryEvidence {
public:
    std::string name() const override { return "exposure"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const int n = static_cast<int>(f.size());
        std::vector<int> kept;
        for (int last : b.cuts) {
            // Frames last - 1 and last (from 0) on either side of the cut.
            const int i = last - 1;
            if (i < 1 || i + 2 >= n || !f[i].valid || !f[i + 1].valid) {
                kept.push_back(last);
                continue;
            }
            const double change = signatureDistance(f[i], f[i + 1]);
            const double motion =
                std::max(signatureDistance(f[i - 1], f[i]), signatureDistance(f[i + 1], f[i + 2]));
            // Compared across the step and the frames a ramp may add to it,
            // in place: a shift would also explain a jump along a pan, and
            // the shake of a hand-held camera is allowed for as motion.
            bool explained = false;
            ToneFit best;
            for (int e = i + 1; e <= std::min(n - 1, i + kRampFrames) && !explained; ++e) {
                if (!f[e].valid) break;
                const ToneFit fit = fitTone(f[i], f[e]);
                const double whole = signatureDistance(f[i], f[e]);
                const bool gains = fit.gain >= kMinGain && fit.gain <= kMaxGain;
                // Each frame of a ramp is the picture under other exposure:
                // one that is not (a flash, another picture) ends the search.
                if (!gains) break;
                explained = fit.residual <= kLeftShare * std::max(whole, change) &&
                            fit.residual <= kMotionFactor * motion * (e - i) + kCodingNoise;
                if (e == i + 1 || explained) best = fit;
            }
            if (explained) {
                b.note(name(), last, false,
                       "a change of exposure: a gain and an offset explain the whole frame",
                       {{"change", change},
                        {"left", best.residual},
                        {"motion", motion},
                        {"gain", best.gain},
                        {"offset", best.offset}});
                continue;
            }
            kept.push_back(last);
        }
        b.cuts = kept;
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeExposureSteps() { return std::make_unique<ExposureSteps>(); }

}  // namespace shots::extended
