// Time of the scene stage's voting on a long video: 6665 shots of 100 frames
// each (the most the keyframe table of the original design could describe),
// with histograms that drift within runs of similar shots, so that many
// pairs are near enough to link and the staircases are not trivial.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "keyframes/keyframe_histograms.hpp"
#include "scenes/scene_voting.hpp"
#include "scenes/shot_linking.hpp"

namespace {

constexpr int kShots = 6665;
constexpr int kFramesPerShot = 100;
constexpr int kShotsPerLook = 12;  // shots sharing one base colour mix, on average

scenes::ShotTable longShotTable() {
    scenes::ShotTable table;
    for (int k = 0; k < kShots; ++k) {
        const float first = static_cast<float>(k * kFramesPerShot + 1);
        const float last = first + kFramesPerShot - 1;
        const float q = static_cast<float>((kFramesPerShot - 1) / 4);
        table.push_back({first, last, first + q, first + 2 * q, first + 3 * q});
    }
    // The end record: all fields equal the last shot's third keyframe.
    const float key3 = table.back().key3;
    table.push_back({key3, key3, key3, key3, key3});
    return table;
}

// Each channel of 48 bins sums to 1: a base mix that changes now and then,
// plus per-keyframe noise.
keyframes::KeyframeHistograms driftingHistograms(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::bernoulli_distribution newLook(1.0 / kShotsPerLook);
    keyframes::KeyframeHistograms histograms;
    keyframes::KeyframeHsv base{};
    for (int k = 0; k < kShots; ++k) {
        if (k == 0 || newLook(rng))
            for (float& v : base) v = unit(rng) < 0.2f ? unit(rng) : 0.0f;
        for (int s = 0; s < 3; ++s) {
            keyframes::KeyframeHsv h{};
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (int i = 0; i < keyframes::kBins; ++i) {
                    const int at = c * keyframes::kBins + i;
                    h[at] = base[at] + 0.05f * unit(rng);
                    sum += h[at];
                }
                for (int i = 0; i < keyframes::kBins; ++i) h[c * keyframes::kBins + i] /= sum;
            }
            histograms.push_back(h);
        }
    }
    for (int s = 0; s < 3; ++s) histograms.push_back(keyframes::KeyframeHsv{});
    return histograms;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::mt19937 rng(20240601);
    const scenes::ShotTable table = longShotTable();
    const keyframes::KeyframeHistograms histograms = driftingHistograms(rng);

    const auto start = std::chrono::steady_clock::now();
    const scenes::LinkStaircases links = scenes::linkShots(table, histograms);
    const double linkSeconds = secondsSince(start);
    const std::vector<int> votes = scenes::countGroupStartVotes(links, scenes::kVotingTrials);
    const double totalSeconds = secondsSince(start);
    const std::vector<int> starts = scenes::findSceneStarts(votes);

    std::printf("voting: %d shots, %d trials: %.3f s (pairs and staircases %.3f s, trials %.3f s)\n",
                kShots, scenes::kVotingTrials, totalSeconds, linkSeconds,
                totalSeconds - linkSeconds);
    std::printf("staircase steps: %zu (%.2f per record, %zu bytes); scene starts: %zu\n",
                links.steps.size(), double(links.steps.size()) / table.size(),
                links.steps.size() * sizeof(scenes::LinkStep) +
                    links.begin.size() * sizeof(std::size_t),
                starts.size());
    return 0;
}
