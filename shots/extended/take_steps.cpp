// A take's own steps: a slowed take shows each picture for a few frames and
// then steps to the next (with grain or coarse coding the repeated pictures
// differ by their noise, far above what counts as a repeat, so the other
// evidence sees every step stand out of its neighbours), and a sped-up or
// generated take (a fractal zoom, the game of life, a turning picture)
// steps every frame. A cut candidate is one of those steps when the take
// steps as far on both sides of it, with nothing but held pictures in
// between, and the keypoints the pass matched across it are kept as across
// the take's other steps (a cut between alike shots loses them).
#include <algorithm>
#include <cstdlib>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// How far to look for the take's next step on either side: a picture held
// up to kStepReach frames (a take slowed to an eighth).
constexpr int kStepReach = 8;
// A take slowed by one factor holds each picture alike: the held pictures
// before and after the candidate number the same, give or take
// kHeldSpread where the rates do not divide (short shots of still pictures
// are held as they were cut).
constexpr int kHeldSpread = 1;
// A held picture changes by at most kHeldShare of the candidate's change
// (grain and coding noise); the take's step on either side is the first
// pair that changes more, and must change at least kStepShare of it.
constexpr double kHeldShare = 0.25;
constexpr double kStepShare = 0.5;
// Across the candidate, the share of keypoints matched must be at least
// kKeypointsKept of the lowest share across the take's kTakeSteps nearest
// steps on either side (a re-timed take's steps keep more or fewer
// keypoints in turn).
constexpr double kKeypointsKept = 0.7;
constexpr int kTakeSteps = 2;

double shareOf(const FrameSimilarity& p) {
    return 0.5 * (static_cast<double>(p.matchRatioPrev) + p.matchRatioCur);
}

// The take's nearest step from pair i on one side (step -1 back, +1
// ahead): the pair index; kNoStep when a pair between is no held picture
// or the take holds still beyond reach; kVideoEnds when the video ends
// first, held pictures all the way.
constexpr int kNoStep = -1;
constexpr int kVideoEnds = -2;
int stepBeside(const std::vector<FrameSignature>& f, int i, int side, double change) {
    const int pairs = static_cast<int>(f.size()) - 1;
    for (int k = i + side, held = 0; held <= kStepReach; k += side, ++held) {
        if (k < 0 || k >= pairs) return held > 0 ? kVideoEnds : kNoStep;
        if (!f[k].valid || !f[k + 1].valid) return kNoStep;
        const double d = signatureDistance(f[k], f[k + 1]);
        if (d <= kHeldShare * change) continue;
        return d >= kStepShare * change ? k : kNoStep;
    }
    return kNoStep;
}

class TakeSteps final : public BoundaryEvidence {
public:
    explicit TakeSteps(const std::vector<FrameSimilarity>& pairs) : pairs_(pairs) {}
    std::string name() const override { return "steps"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        std::vector<int> kept;
        for (int last : b.cuts)
            if (!ownStep(f, last, b)) kept.push_back(last);
        b.cuts = kept;
    }

private:
    // Whether the cut after frame `last` (from 1) is one of its take's own
    // steps; if so, notes why.
    bool ownStep(const std::vector<FrameSignature>& f, int last, Boundaries& b) const {
        const int i = last - 1;  // the pair i, i + 1 from 0
        const int n = static_cast<int>(f.size());
        if (i < 1 || i + 2 >= n || !f[i].valid || !f[i + 1].valid) return false;
        const double change = signatureDistance(f[i], f[i + 1]);
        const int back = stepBeside(f, i, -1, change);
        const int ahead = stepBeside(f, i, +1, change);
        // At the video's start or end the take's step on the other side
        // alone tells.
        if (back == kNoStep || ahead == kNoStep || (back == kVideoEnds && ahead == kVideoEnds)) return false;
        if (back >= 0 && ahead >= 0 && std::abs((i - back) - (ahead - i)) > kHeldSpread) return false;
        std::vector<int> steps;
        for (int k : {back, ahead})
            if (k >= 0) steps.push_back(k);
        std::vector<std::pair<std::string, double>> values = {{"change", change}};
        for (int k : steps)
            values.emplace_back(k < i ? "step before" : "step after", signatureDistance(f[k], f[k + 1]));
        const int matched = static_cast<int>(pairs_.size());
        if (i < matched &&
            std::all_of(steps.begin(), steps.end(), [matched](int k) { return k < matched; })) {
            const double across = shareOf(pairs_[i]);
            double take = 1.0;
            for (int k : steps) {
                take = std::min(take, shareOf(pairs_[k]));
                const int side = k < i ? -1 : +1;
                for (int more = 1, at = k; more < kTakeSteps; ++more) {
                    at = stepBeside(f, at, side, change);
                    if (at < 0 || at >= matched) break;
                    take = std::min(take, shareOf(pairs_[at]));
                }
            }
            if (across < kKeypointsKept * take) return false;
            values.emplace_back("keypoints", across);
            values.emplace_back("take keypoints", take);
        }
        b.note(
            name(), last, false,
            "one of the take's own steps: the take changes as much on both sides, only held pictures between",
            std::move(values));
        return true;
    }

    const std::vector<FrameSimilarity>& pairs_;
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeTakeSteps(const std::vector<FrameSimilarity>& pairs) {
    return std::make_unique<TakeSteps>(pairs);
}

}  // namespace shots::extended
