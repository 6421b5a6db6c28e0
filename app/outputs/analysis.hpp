#pragma once
// What the stages of one run found, held by reference, as the exports and
// the report read it (the library's public libshotscene::Analysis owns its
// records and hands writers this view of them).
#include <string>
#include <vector>

#include "app/outputs/frame_time.hpp"
#include "app/outputs/report/thumbnails.hpp"

#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

struct StageResults {
    const std::string& videoPath;
    const shots::ShotRun& shots;
    const std::vector<scenes::Scene>& scenes;
    // What the shot stage decided and why; null when it was not recorded.
    const shots::ShotDecisions* decisions = nullptr;
    // The report's pictures and the video's address; null when none.
    const ReportMedia* media = nullptr;
    // The sequential grouping's evidence, one entry per shot; null with voting.
    const std::vector<scenes::ShotEvidence>* sceneEvidence = nullptr;
};

// How a shot begins: the first at the start of the video, every later one
// after an abrupt cut or a gradual transition.
enum class ShotStart { VideoStart, Cut, Gradual };

// One entry per shot of run.shots. A shot begins with a cut when the shot
// before it ends where one of the cut shots ends (the last cut shot ends the
// video and marks no boundary); every other boundary is a confirmed gradual
// transition.
std::vector<ShotStart> shotStarts(const shots::ShotRun& run);

// The run's frame rate, exact where the reader gives the fraction.
FrameRate frameRateOf(const shots::ShotRun& run);

// "start", "cut" or "gradual".
const char* shotStartName(ShotStart start);

// The method's name as --method takes it (shots/shot_method.hpp).
using shots::methodName;

// The frame numbers of a scene's keyframes, without the zeros that stand in
// for the missing two of a one-shot scene.
std::vector<int> sceneKeyframes(const scenes::Scene& scene);

}  // namespace shotscene
