#pragma once
#include <functional>
#include <vector>

namespace scenes {

// Sequential grouping cuts the shots into contiguous scenes by the exact
// minimum of a cost: each scene pays a fixed cost, plus its spread, the
// duration-weighted sum of the keyframe distances of its pairs of shots
// divided by its duration (its duration times the weighted mean distance of
// its pairs, about). A cut pays only where the colours on its two sides
// differ from those within over enough time; a setting that returns after another is a
// scene again, while a dialogue between two set-ups stays whole as long as
// its set-ups are closer than different settings.
//
// A scene holds at most kLongestScene shots, which bounds time and memory
// by the number of shots times that.
constexpr int kLongestScene = 64;

// What the grouping says about one shot as a possible scene start.
struct ShotEvidence {
    bool startsScene = false;
    // Duration-weighted mean keyframe distance between the shots just before
    // this one and this shot with those after it (across), and between the
    // pairs on the same side (within); each side is the rest of its scene, at
    // most kEvidenceShots shots. within is 0 when neither side holds a pair.
    double across = 0.0;
    double within = 0.0;
    // For a scene start: how much the best grouping without this start costs
    // more than the best (its confidence); otherwise how much more the best
    // grouping with a start here costs. In units of the cost of one scene.
    double margin = 0.0;
};

struct SequentialGrouping {
    std::vector<int> starts;             // shots 1 to n - 1 that start a scene, rising
    std::vector<ShotEvidence> evidence;  // one per shot; shot 0 starts no scene
};

// Distance of shots a and b (any order, |a - b| < kLongestScene).
using ShotDistance = std::function<float(int a, int b)>;

// Groups shots 0 to seconds.size() - 1, shot k lasting seconds[k].
// Deterministic: ties keep the shorter last scene.
SequentialGrouping groupSequentially(const std::vector<double>& seconds, const ShotDistance& distance);

}  // namespace scenes
