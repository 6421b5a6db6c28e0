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
// A gamma step bends the tone curve: where a gain and offset leave too
// much, a curve rising everywhere, its slope within these bounds at the
// darkest and the brightest levels, may explain the change instead.
constexpr double kMinCurveSlope = 0.6;
constexpr double kMaxCurveSlope = 1.6;

// The change between the nearest two new pictures from frame `from` on,
// stepping by `step` (-1 back, +1 ahead): the take's motion beside a step.
double takeMotion(const std::vector<FrameSignature>& f, int from, int step) {
    const int n = static_cast<int>(f.size());
    double change = 0.0;
    for (int k = 0, t = from; k <= kRepeatReach && t + step >= 0 && t + step < n; ++k, t += step) {
        change = signatureDistance(f[t], f[t + step]);
        if (change >= kRepeatedPair) break;
    }
    return change;
}

bool risesWithin(const ToneCurve& c) {
    return c.darkSlope >= kMinCurveSlope && c.darkSlope <= kMaxCurveSlope &&
           c.brightSlope >= kMinCurveSlope && c.brightSlope <= kMaxCurveSlope;
}

}  // namespace

bool exposureExplains(const FrameSignature& a, const FrameSignature& b, double change) {
    const ToneFit fit = fitTone(a, b);
    if (fit.gain >= kMinGain && fit.gain <= kMaxGain && fit.residual <= kLeftShare * change) return true;
    const ToneCurve curve = fitToneCurve(a, b);
    return risesWithin(curve) && curve.residual <= kLeftShare * change;
}

namespace {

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
            const double motion = std::max(takeMotion(f, i, -1), takeMotion(f, i + 1, 1));
            // Compared across the step and the frames a ramp may add to it,
            // in place: a shift would also explain a jump along a pan, and
            // the shake of a hand-held camera is allowed for as motion.
            bool explained = false, bent = false;
            ToneFit best;
            ToneCurve curve;
            for (int e = i + 1; e <= std::min(n - 1, i + kRampFrames) && !explained; ++e) {
                if (!f[e].valid) break;
                const ToneFit fit = fitTone(f[i], f[e]);
                const double whole = signatureDistance(f[i], f[e]);
                const bool gains = fit.gain >= kMinGain && fit.gain <= kMaxGain;
                const auto within = [&](double left) {
                    return left <= kLeftShare * std::max(whole, change) &&
                           left <= kMotionFactor * motion * (e - i) + kCodingNoise;
                };
                explained = gains && within(fit.residual);
                if (!explained) {
                    curve = fitToneCurve(f[i], f[e]);
                    // Each frame of a ramp is the picture under other
                    // exposure: one that is not (a flash, another picture)
                    // ends the search.
                    if (!gains && !risesWithin(curve)) break;
                    explained = bent = risesWithin(curve) && within(curve.residual);
                }
                if (e == i + 1 || explained) best = fit;
            }
            if (bent) {
                b.note(
                    name(), last, false,
                    "a change of exposure and gamma: a tone curve rising everywhere explains the whole frame",
                    {{"change", change},
                     {"left", curve.residual},
                     {"motion", motion},
                     {"dark slope", curve.darkSlope},
                     {"bright slope", curve.brightSlope}});
                continue;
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
