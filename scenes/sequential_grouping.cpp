// Optimal sequential grouping: dynamic programming over the scenes that
// end at each shot, in a band of kLongestScene shots.
#include "scenes/sequential_grouping.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace scenes {
namespace {

// What one scene costs beyond its spread, in seconds times distance,
// measured on the tuning half of the scene corpus (0.35 to 0.5 score
// alike): two settings of five seconds each whose shots lie 0.55 apart
// (0.1 within) gain about 1.1 by being cut, a dialogue's shot of three
// seconds 0.3 from the other set-up about 0.15 by being cut off.
constexpr double kSceneCost = 0.45;
// Shots on each side of a start that its evidence looks at.
constexpr int kEvidenceShots = 8;
constexpr double kUnreachable = std::numeric_limits<double>::infinity();

// Values of the pairs (i, j), i <= j < i + kLongestScene, by their last shot.
class Band {
public:
    explicit Band(int n) : cells_(static_cast<std::size_t>(n) * kLongestScene, 0.0) {}
    double& at(int i, int j) { return cells_[static_cast<std::size_t>(j) * kLongestScene + (j - i)]; }
    double at(int i, int j) const { return cells_[static_cast<std::size_t>(j) * kLongestScene + (j - i)]; }

private:
    std::vector<double> cells_;
};

// Duration-weighted mean distance over the pairs (a, b), a in [a0, a1),
// b in [b0, b1), a < b.
double meanDistance(const Band& distances, const std::vector<double>& w, int a0, int a1, int b0, int b1) {
    double sum = 0.0;
    double weight = 0.0;
    for (int a = a0; a < a1; ++a)
        for (int b = std::max(b0, a + 1); b < b1; ++b) {
            sum += w[a] * w[b] * distances.at(a, b);
            weight += w[a] * w[b];
        }
    return weight > 0.0 ? sum / weight : 0.0;
}

// The distances of the pairs in the band, and the cost of each scene of
// shots i to j: kSceneCost plus their spread. For the end j, reach[i] = sum
// over b in (i, j] of w_b d(i, b), kept for the open starts i in a ring;
// the spread's weighted sum then grows from i = j down by w_i reach[i].
struct SceneCosts {
    explicit SceneCosts(int n) : distances(n), cost(n) {}
    Band distances;
    Band cost;
};

SceneCosts sceneCosts(const std::vector<double>& w, const ShotDistance& distance) {
    const int n = static_cast<int>(w.size());
    SceneCosts costs(n);
    std::vector<double> reach(kLongestScene, 0.0);
    for (int j = 0; j < n; ++j) {
        const int lowest = std::max(0, j - kLongestScene + 1);
        reach[static_cast<std::size_t>(j % kLongestScene)] = 0.0;
        for (int i = lowest; i < j; ++i) {
            const double d = distance(i, j);
            costs.distances.at(i, j) = d;
            reach[static_cast<std::size_t>(i % kLongestScene)] += w[j] * d;
        }
        double pairs = 0.0;
        double duration = 0.0;
        for (int i = j; i >= lowest; --i) {
            pairs += w[i] * reach[static_cast<std::size_t>(i % kLongestScene)];
            duration += w[i];
            costs.cost.at(i, j) = kSceneCost + (duration > 0.0 ? pairs / duration : 0.0);
        }
    }
    return costs;
}

// best[k]: the least cost of shots 0 to k - 1, its last scene starting at
// from[k]; rest[k]: the least cost of shots k to n - 1.
struct LeastCosts {
    std::vector<double> best;
    std::vector<int> from;
    std::vector<double> rest;
};

LeastCosts leastCosts(const Band& cost, int n) {
    LeastCosts least{std::vector<double>(static_cast<std::size_t>(n) + 1, kUnreachable),
                     std::vector<int>(static_cast<std::size_t>(n) + 1, 0),
                     std::vector<double>(static_cast<std::size_t>(n) + 1, kUnreachable)};
    std::vector<double>& best = least.best;
    best[0] = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i >= std::max(0, j - kLongestScene + 1); --i) {
            const double c = best[i] + cost.at(i, j);
            if (c < best[j + 1]) {
                best[j + 1] = c;
                least.from[j + 1] = i;
            }
        }
    std::vector<double>& rest = least.rest;
    rest[n] = 0.0;
    for (int i = n - 1; i >= 0; --i)
        for (int j = i; j <= std::min(n - 1, i + kLongestScene - 1); ++j)
            rest[i] = std::min(rest[i], cost.at(i, j) + rest[j + 1]);
    return least;
}

// Each shot's evidence: its scene and the margins against the optimum.
std::vector<ShotEvidence> shotEvidence(const SceneCosts& costs, const LeastCosts& least,
                                       const std::vector<double>& w, const std::vector<int>& starts) {
    const int n = static_cast<int>(w.size());
    const double optimum = least.best[n];
    std::vector<int> sceneStart(static_cast<std::size_t>(n), 0);
    std::vector<int> sceneEnd(static_cast<std::size_t>(n), n - 1);
    std::vector<int> bounds = starts;
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(n);
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s)
        for (int k = bounds[s]; k < bounds[s + 1]; ++k) {
            sceneStart[k] = bounds[s];
            sceneEnd[k] = bounds[s + 1] - 1;
        }
    std::vector<ShotEvidence> evidence(static_cast<std::size_t>(n));
    for (int s = 1; s < n; ++s) {
        ShotEvidence& e = evidence[s];
        e.startsScene = sceneStart[s] == s;
        if (e.startsScene) {
            // The best grouping in which one scene spans shots s - 1 and s.
            double without = kUnreachable;
            for (int i = std::max(0, s - kLongestScene + 1); i < s; ++i)
                for (int j = s; j <= std::min(n - 1, i + kLongestScene - 1); ++j)
                    without = std::min(without, least.best[i] + costs.cost.at(i, j) + least.rest[j + 1]);
            e.margin = (without - optimum) / kSceneCost;
        } else {
            e.margin = (least.best[s] + least.rest[s] - optimum) / kSceneCost;
        }
        const int left = std::max(sceneStart[s - 1], s - kEvidenceShots);
        const int right = std::min(sceneEnd[s], s + kEvidenceShots - 1) + 1;
        e.across = meanDistance(costs.distances, w, left, s, s, right);
        double pairs = 0.0;
        double weight = 0.0;
        for (const auto& [a0, a1] : {std::pair{left, s}, std::pair{s, right}})
            for (int a = a0; a < a1; ++a)
                for (int b = a + 1; b < a1; ++b) {
                    pairs += w[a] * w[b] * costs.distances.at(a, b);
                    weight += w[a] * w[b];
                }
        e.within = weight > 0.0 ? pairs / weight : 0.0;
    }
    return evidence;
}

}  // namespace

SequentialGrouping groupSequentially(const std::vector<double>& seconds, const ShotDistance& distance) {
    SequentialGrouping result;
    const int n = static_cast<int>(seconds.size());
    if (n == 0) return result;
    const SceneCosts costs = sceneCosts(seconds, distance);
    const LeastCosts least = leastCosts(costs.cost, n);
    for (int k = n; k > 0; k = least.from[k])
        if (least.from[k] > 0) result.starts.push_back(least.from[k]);
    std::reverse(result.starts.begin(), result.starts.end());
    result.evidence = shotEvidence(costs, least, seconds, result.starts);
    return result;
}

}  // namespace scenes
