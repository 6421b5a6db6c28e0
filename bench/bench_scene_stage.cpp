// Time of the scene stage (grouping and k-means keyframes) on a two-hour film's worth of shots:
// 2000 shots of 90 frames at 25 frames a second, with histograms that stay
// alike over runs of shots and now and then return to an earlier look, for
// each scene grouping. Prints the seconds and the shots per scene.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/frame_timing.hpp"
#include "keyframes/keyframe_histograms.hpp"
#include "scenes/segment_scenes.hpp"

namespace {

constexpr int kShots = 2000;
constexpr int kFramesPerShot = 90;
constexpr float kRate = 25.0f;
constexpr int kShotsPerLook = 10;  // on average
constexpr int kLooks = 40;         // looks the film returns to

keyframes::KeyframeHsv randomLook(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    keyframes::KeyframeHsv base{};
    for (float& v : base) v = unit(rng) < 0.2f ? unit(rng) : 0.0f;
    return base;
}

keyframes::KeyframeHistograms filmHistograms(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::bernoulli_distribution newLook(1.0 / kShotsPerLook);
    std::uniform_int_distribution<int> pickLook(0, kLooks - 1);
    std::vector<keyframes::KeyframeHsv> looks;
    for (int k = 0; k < kLooks; ++k) looks.push_back(randomLook(rng));
    keyframes::KeyframeHistograms histograms;
    const keyframes::KeyframeHsv* base = &looks[0];
    for (int k = 0; k < kShots; ++k) {
        if (newLook(rng)) base = &looks[static_cast<std::size_t>(pickLook(rng))];
        for (int s = 0; s < 3; ++s) {
            keyframes::KeyframeHsv h{};
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (int i = 0; i < keyframes::kBins; ++i) {
                    const int at = c * keyframes::kBins + i;
                    h[at] = (*base)[at] + 0.05f * unit(rng);
                    sum += h[at];
                }
                for (int i = 0; i < keyframes::kBins; ++i) h[c * keyframes::kBins + i] /= sum;
            }
            histograms.push_back(h);
        }
    }
    return histograms;
}

}  // namespace

int main() {
    std::mt19937 rng(35);
    const keyframes::KeyframeHistograms histograms = filmHistograms(rng);
    std::vector<scenes::ShotNumbers> shots;
    for (int k = 0; k < kShots; ++k) {
        const int first = k * kFramesPerShot + 1;
        const int q = (kFramesPerShot - 1) / 4;
        shots.push_back({first, first + kFramesPerShot - 1, first + q, first + 2 * q, first + 3 * q});
    }
    const scenes::ShotTable table = scenes::shotTableOf(shots);
    const int frames = kShots * kFramesPerShot;
    const shotscene::FrameTiming timing = shotscene::FrameTiming::constantRate(kRate);
    for (const auto& [name, method] : {std::pair{"voting", scenes::SceneMethod::Voting},
                                       std::pair{"sequential", scenes::SceneMethod::Sequential}}) {
        const auto start = std::chrono::steady_clock::now();
        const scenes::FoundScenes found = scenes::findScenes(table, histograms, frames, timing, method);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("scene stage, %s: %d shots (%.1f hours at %.0f fps): %.3f s, %zu scenes\n", name, kShots,
                    frames / kRate / 3600.0, kRate, seconds, found.scenes.size());
    }
    return 0;
}
