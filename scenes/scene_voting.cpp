#include "scenes/scene_voting.hpp"

#include <algorithm>

namespace scenes {

TrialLimits trialLimits(int r1, int r2) {
    constexpr int kShortestWindow = 700;
    constexpr double kWindowScale = -4300.0;
    constexpr double kPerDraw = 3.0517578125e-05;  // 1 / 32768
    constexpr double kHighestThreshold = 0.75;
    TrialLimits limits;
    // The product is negative; truncation toward zero rounds its size down.
    limits.window = kShortestWindow - static_cast<int>(r1 * kPerDraw * kWindowScale);
    limits.threshold = r2 / static_cast<double>(TrialRandom::kMax) * kHighestThreshold;
    return limits;
}

std::vector<int> countGroupStartVotes(const LinkStaircases& links, int trials) {
    // A vote depends only on its trial's limits, not on the order of the
    // trials. With the trials sorted by window, each step of a record's
    // staircase applies to one run of trials: those whose window reaches its
    // gap but not the next step's. Within that run the step's distance, the
    // smallest in reach, decides each trial, so every record is settled in a
    // single pass over the trials.
    std::vector<TrialLimits> limits(std::max(trials, 0));
    TrialRandom random;
    for (TrialLimits& l : limits) {
        const int r1 = random.next();
        l = trialLimits(r1, random.next());
    }
    std::sort(limits.begin(), limits.end(),
              [](const TrialLimits& x, const TrialLimits& y) { return x.window < y.window; });
    std::vector<float> windows(limits.size());
    std::vector<double> thresholds(limits.size());
    for (std::size_t t = 0; t < limits.size(); ++t) {
        windows[t] = static_cast<float>(limits[t].window);
        thresholds[t] = limits[t].threshold;
    }
    // The first trial whose window reaches a gap (window >= gap).
    auto firstReaching = [&windows](float gap) {
        return static_cast<std::size_t>(
            std::lower_bound(windows.begin(), windows.end(), gap) - windows.begin());
    };

    const int n = links.recordCount();
    std::vector<int> votes(n, 0);
    for (int s = 1; s < n; ++s) {
        const std::size_t stepsEnd = links.begin[s + 1];
        std::size_t t = limits.size();
        if (links.begin[s] < stepsEnd) t = firstReaching(links.steps[links.begin[s]].gap);
        int uncovered = static_cast<int>(t);  // no step in reach
        for (std::size_t i = links.begin[s]; i < stepsEnd; ++i) {
            const std::size_t runEnd =
                i + 1 < stepsEnd ? firstReaching(links.steps[i + 1].gap) : limits.size();
            const double distance = links.steps[i].distance;
            for (; t < runEnd; ++t) uncovered += !(distance < thresholds[t]);
        }
        votes[s] = uncovered;
    }
    return votes;
}

bool startsScene(const std::vector<int>& votes, int m) {
    // A record starts a scene on more than kStartVotes votes, but not when
    // the record before it has more than kStrongVotes and the one before that
    // more than kStartVotes; after a record with kStartVotes votes or more it
    // needs more than kStrongVotes itself. All comparisons are strict.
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
