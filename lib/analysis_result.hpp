#pragma once
// What Analysis holds: the stages' own records, from which the writers make
// the files, beside the plain records of the public header.
#include <string>
#include <utility>
#include <vector>

#include "common/output_names.hpp"
#include "shotscene/shotscene.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace libshotscene {

struct Analysis::Result {
    std::string videoPath;
    Method method = Method::Similarity;
    shots::ShotRun shots;
    std::vector<scenes::Scene> stageScenes;
    scenes::SceneMethod sceneMethod = scenes::SceneMethod::Voting;
    std::vector<scenes::ShotEvidence> sceneEvidence;  // sequential grouping only
    shots::ShotDecisions decisions;                   // always recorded: statistics and the report read them
    // The four lists as the stages wrote them, byte for byte; a subtitle
    // file left out (no frame rate) is missing.
    std::vector<std::pair<shotscene::Output, std::string>> lists;
    VideoFacts video;
    std::vector<Shot> shotList;
    std::vector<Scene> sceneList;
    std::vector<std::string> warnings;
};

}  // namespace libshotscene
