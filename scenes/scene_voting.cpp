#include "scenes/scene_voting.hpp"

namespace scenes {

TrialLimits drawTrialLimits(TrialRandom& random) {
    constexpr int kShortestWindow = 700;
    constexpr double kWindowScale = -4300.0;
    constexpr double kPerDraw = 3.0517578125e-05;  // 1 / 32768
    constexpr double kHighestThreshold = 0.75;
    const int r1 = random.next();
    const int r2 = random.next();
    TrialLimits limits;
    // The product is negative; truncation toward zero rounds its size down.
    limits.window = kShortestWindow - static_cast<int>(r1 * kPerDraw * kWindowScale);
    limits.threshold = r2 / static_cast<double>(TrialRandom::kMax) * kHighestThreshold;
    return limits;
}

std::vector<int> countGroupStartVotes(const LinkStaircases& links, int trials) {
    std::vector<int> votes(links.recordCount(), 0);
    TrialRandom random;
    std::vector<int> starts;
    for (int trial = 0; trial < trials; ++trial) {
        const TrialLimits limits = drawTrialLimits(random);
        findGroupStarts(links, limits.window, limits.threshold, starts);
        for (int s : starts) ++votes[s];
    }
    return votes;
}

bool startsScene(const std::vector<int>& votes, int m) {
    // A record starts a scene on more than kStartVotes votes, unless the
    // record before it is a strong start (more than kStrongVotes) that itself
    // followed a start; after a record with kStartVotes votes or more it
    // needs to be strong itself. All bounds are strict.
    constexpr int kStartVotes = 1900;
    constexpr int kStrongVotes = 2900;
    const int here = votes[m];
    const int before = votes[m - 1];
    const int twoBefore = votes[m - 2];
    return here > kStartVotes && !(before > kStrongVotes && twoBefore > kStartVotes) &&
           (before < kStartVotes || here > kStrongVotes);
}

std::vector<int> findSceneStarts(const std::vector<int>& votes) {
    constexpr int kFirstCandidate = 2;
    std::vector<int> starts;
    const int n = static_cast<int>(votes.size());
    for (int m = kFirstCandidate; m <= n - 2; ++m)
        if (startsScene(votes, m)) starts.push_back(m);
    return starts;
}

}  // namespace scenes
