/*
 * Derives from a finished shot run and its scenes what the exports print: how each shot begins,
 * the frame rate and the keyframes present.
 */
#include "app/outputs/analysis.hpp"

#include <unordered_set>

namespace shotscene {

std::vector<ShotStart> shotStarts(const shots::ShotRun& run) {
    std::unordered_set<int> cutEnds;
    // Writing `i + 1 < size` also holds for an empty list. Cut shots ending at 100, 250 and 400
    // leave {100, 250}: a shot after one ending at 250 is a Cut, after one ending at 180 Gradual.
    for (std::size_t i = 0; i + 1 < run.cutShots.size(); ++i) cutEnds.insert(run.cutShots[i].last);
    std::vector<ShotStart> starts;
    starts.reserve(run.shots.size());
    for (std::size_t i = 0; i < run.shots.size(); ++i) {
        if (i == 0)
            starts.push_back(ShotStart::VideoStart);
        else
            starts.push_back(cutEnds.count(run.shots[i - 1].last) != 0 ? ShotStart::Cut
                                                                         : ShotStart::Gradual);
    }
    return starts;
}

FrameRate frameRateOf(const shots::ShotRun& run) {
    // The result may point into `run.timing`, so `run` has to outlive it.
    return {run.video.frameRateNum, run.video.frameRateDen, run.frameRate,
            run.timing.usesTimestamps() ? &run.timing : nullptr};
}

const char* shotStartName(ShotStart start) {
    switch (start) {
        case ShotStart::VideoStart: return "start";
        case ShotStart::Cut: return "cut";
        case ShotStart::Gradual: return "gradual";
    }
    return "";
}

std::vector<int> sceneKeyframes(const scenes::Scene& scene) {
    std::vector<int> frames;
    for (int k : scene.keyframes)
        if (k != 0) frames.push_back(k);
    return frames;
}

}  // namespace shotscene
