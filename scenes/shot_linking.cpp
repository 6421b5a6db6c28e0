#include "scenes/shot_linking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scenes/keyframe_distance.hpp"

namespace scenes {
namespace {

// A pair that can link, waiting to span the records up to its last one.
struct Candidate {
    float gap;
    float distance;
    int last;
};

bool byGapThenDistance(const Candidate& x, const Candidate& y) {
    if (x.gap != y.gap) return x.gap < y.gap;
    return x.distance < y.distance;
}

// The pairs (a, b) for b > a that may ever link, sorted by gap and distance.
// The gaps are scanned first, in a loop of their own; the costly distances
// follow for the few pairs close enough in time. A distance that is not a
// number is below no threshold and is left out.
void pairsFrom(const ShotTable& table, const keyframes::KeyframeHistograms& histograms, int a,
               std::vector<Candidate>& out) {
    out.clear();
    const int n = static_cast<int>(table.size());
    for (int b = a + 1; b < n; ++b) {
        const float gap = shotGap(table, a, b);
        if (gap < kNeverLinkedGap) out.push_back({gap, 0.0f, b});
    }
    std::size_t kept = 0;
    for (const Candidate& c : out) {
        const float distance = keyframeDistance(histograms, a, c.last);
        if (!std::isnan(distance)) out[kept++] = {c.gap, distance, c.last};
    }
    out.resize(kept);
    std::sort(out.begin(), out.end(), byGapThenDistance);
}

}  // namespace

LinkStaircases linkShots(const ShotTable& table, const keyframes::KeyframeHistograms& histograms) {
    const int n = static_cast<int>(table.size());
    LinkStaircases links;
    links.begin.assign(n + 1, 0);
    if (n == 0) return links;

    // Sweep s from 1 up: the pairs spanning s are those spanning s - 1 that
    // reach beyond it, plus the pairs that start at s - 1. Both lists are kept
    // sorted by (gap, distance) and merged.
    std::vector<Candidate> spanning, fresh, merged;
    for (int s = 1; s < n; ++s) {
        pairsFrom(table, histograms, s - 1, fresh);
        merged.clear();
        auto still = [s](const Candidate& c) { return c.last >= s; };
        std::size_t i = 0, j = 0;
        while (i < spanning.size() || j < fresh.size()) {
            if (i < spanning.size() && !still(spanning[i])) {
                ++i;
            } else if (j == fresh.size() ||
                       (i < spanning.size() && !byGapThenDistance(fresh[j], spanning[i]))) {
                merged.push_back(spanning[i++]);
            } else {
                merged.push_back(fresh[j++]);
            }
        }
        spanning.swap(merged);

        links.begin[s] = links.steps.size();
        float lowest = std::numeric_limits<float>::infinity();
        for (const Candidate& c : spanning) {
            if (c.distance < lowest) {
                links.steps.push_back({c.gap, c.distance});
                lowest = c.distance;
            }
        }
    }
    links.begin[n] = links.steps.size();
    return links;
}

void findGroupStarts(const LinkStaircases& links, int window, double threshold,
                     std::vector<int>& starts) {
    starts.clear();
    const float reach = static_cast<float>(window);
    const int n = links.recordCount();
    for (int s = 1; s < n; ++s) {
        bool covered = false;
        for (std::size_t i = links.begin[s]; i < links.begin[s + 1]; ++i) {
            const LinkStep& step = links.steps[i];
            if (step.gap > reach) break;
            if (static_cast<double>(step.distance) < threshold) {
                covered = true;
                break;
            }
        }
        if (!covered) starts.push_back(s);
    }
}

}  // namespace scenes
