// Cuts between alike shots: the same place framed tighter, the same
// people at another moment, in the same colours and layout. The coarse
// picture changes only a little more than the take's own motion does, but
// the picture's structure breaks: the keypoints of one frame find their
// match in the next far less often than between the take's own pictures.
// A take's motion moves keypoints without losing them (matching ignores
// where they lie), and a change of light keeps them; a new picture does
// not. The pass has matched the keypoints of every pair already.
// The other way round, a cut across which the keypoints match as well as
// in the take, and whose change a gain and offset mostly explain, is a
// change of light on one picture (an exposure step in a dark picture, where
// coding noise is a large part of the change).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// The change between the two frames, straight and allowing for a pan: at
// least this (a text typed on a screen steps by 0.006-0.012, a change of
// framing by 0.09 and more), and kStandsAbove times the take's own motion
// (the nearest kSidePairs new pictures on either side).
constexpr double kMinChange = 0.07;
constexpr double kStandsAbove = 1.8;
constexpr int kSidePairs = 2;
// The share of keypoints matched across the pair: at most kKeypointDrop of
// the lowest share between the take's pictures around it, which must match
// at least kMinTakeShare (a picture without texture says nothing).
constexpr double kKeypointDrop = 0.7;
constexpr double kMinTakeShare = 0.3;
// A cut within kSameCutReach frames, or a gradual boundary within
// kGradualReach (the abrupt step of a transition), leaves nothing to add.
constexpr int kSameCutReach = 2;
constexpr int kGradualReach = 8;
// A flash returns to within this share of its change.
constexpr double kReturnShare = 0.6;
// A change of light: one gain within the bounds a camera's exposure keeps
// and one offset leave at most kLightLeft of the change.
constexpr double kLightLeft = 0.6;
constexpr double kMinGain = 0.75;
constexpr double kMaxGain = 1.33;

double shareOf(const FrameSimilarity& p) {
    return 0.5 * (static_cast<double>(p.matchRatioPrev) + p.matchRatioCur);
}

// The pairs of new pictures nearest pair i on one side (step -1 back, +1
// ahead): repeated pictures (a slowed take) show none of the take's motion
// and are passed over, up to kRepeatReach of them.
std::vector<int> takePairs(const std::vector<FrameSignature>& f, int i, int step) {
    const int pairs = static_cast<int>(f.size()) - 1;
    std::vector<int> found;
    int skipped = 0;
    for (int k = i + step; k >= 0 && k < pairs && static_cast<int>(found.size()) < kSidePairs; k += step) {
        if (!f[k].valid || !f[k + 1].valid) break;
        if (signatureDistance(f[k], f[k + 1]) < kRepeatedPair && skipped < kRepeatReach) {
            ++skipped;
            continue;
        }
        found.push_back(k);
    }
    return found;
}

class StructureCuts final : public BoundaryEvidence {
public:
    explicit StructureCuts(const std::vector<FrameSimilarity>& pairs) : pairs_(pairs) {}
    std::string name() const override { return "structure"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        dropLightChanges(f, b);
        addCuts(f, b);
    }

private:
    // The lowest share of keypoints matched between the take's pictures
    // around pair i and their largest change; false without pictures on
    // both sides.
    bool takeAround(const std::vector<FrameSignature>& f, int i, double& share, double& motion) const {
        std::vector<int> take = takePairs(f, i, -1);
        const std::vector<int> ahead = takePairs(f, i, +1);
        if (take.empty() || ahead.empty()) return false;
        take.insert(take.end(), ahead.begin(), ahead.end());
        share = 1.0;
        motion = 0.0;
        for (int k : take) {
            motion = std::max(motion, signatureDistance(f[k], f[k + 1]));
            share = std::min(share, shareOf(pairs_[k]));
        }
        return true;
    }

    void dropLightChanges(const std::vector<FrameSignature>& f, Boundaries& b) const {
        const int n = std::min(static_cast<int>(f.size()), static_cast<int>(pairs_.size()) + 1);
        std::vector<int> kept;
        for (int last : b.cuts) {
            // Frames last - 1 and last (from 0) on either side of the cut.
            const int i = last - 1;
            double takeShare = 0.0, motion = 0.0;
            if (i < 1 || i + 2 >= n || !f[i].valid || !f[i + 1].valid ||
                !takeAround(f, i, takeShare, motion) || takeShare < kMinTakeShare ||
                shareOf(pairs_[i]) < takeShare) {
                kept.push_back(last);
                continue;
            }
            const double change = signatureDistance(f[i], f[i + 1]);
            const ToneFit fit = fitTone(f[i], f[i + 1]);
            if (fit.gain < kMinGain || fit.gain > kMaxGain || fit.residual > kLightLeft * change) {
                kept.push_back(last);
                continue;
            }
            b.note(name(), last, false,
                   "a change of light: the keypoints match as in the take and a gain and an offset explain "
                   "most of the change",
                   {{"change", change},
                    {"left", fit.residual},
                    {"gain", fit.gain},
                    {"keypoints", shareOf(pairs_[i])},
                    {"take keypoints", takeShare}});
        }
        b.cuts = kept;
    }

    void addCuts(const std::vector<FrameSignature>& f, Boundaries& b) const {
        const int n = std::min(static_cast<int>(f.size()), static_cast<int>(pairs_.size()) + 1);
        for (int i = 1; i + 2 < n; ++i) {
            if (!f[i].valid || !f[i + 1].valid) continue;
            const double change = signatureDistance(f[i], f[i + 1]);
            if (change < kMinChange) continue;
            double takeShare = 0.0, motion = 0.0;
            if (!takeAround(f, i, takeShare, motion)) continue;
            const double share = shareOf(pairs_[i]);
            if (change < kStandsAbove * motion || takeShare < kMinTakeShare ||
                share > kKeypointDrop * takeShare)
                continue;
            const int last = i + 1;
            if (b.cutWithin(last - kSameCutReach, last + kSameCutReach) ||
                b.gradualWithin(last - kGradualReach, last + kGradualReach))
                continue;
            const double shifted = shiftedDistance(f[i], f[i + 1], kPanCells);
            const std::vector<std::pair<std::string, double>> values = {{"change", change},
                                                                        {"motion", motion},
                                                                        {"shifted", shifted},
                                                                        {"keypoints", share},
                                                                        {"take keypoints", takeShare}};
            if (shifted < kMinChange) {
                b.note(name(), last, false, "the keypoints break, but a pan explains the change", values);
                continue;
            }
            if (isFlash(f, i, kReturnShare * change)) {
                b.note(name(), last, false, "the keypoints break, but the picture returns: a flash", values);
                continue;
            }
            b.addCut(last);
            b.note(name(), last, true,
                   "the keypoints stop matching where the picture changes above the take's motion", values);
        }
    }

    const std::vector<FrameSimilarity>& pairs_;
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeStructureCuts(const std::vector<FrameSimilarity>& pairs) {
    return std::make_unique<StructureCuts>(pairs);
}

}  // namespace shots::extended
