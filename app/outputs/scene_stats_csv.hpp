#pragma once
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// The header row of the scene evidence per shot (the JSON's scene_evidence).
inline constexpr const char* kSceneStatsColumns =
    "shot,first_frame,last_frame,starts_scene,distance_across,distance_within,margin";

// Writes the sequential grouping's evidence: a header row, then one row per
// shot with whether it starts a scene, the distances across its start and
// within the scenes either side, and the margin against the best grouping
// (a start's confidence). The first shot starts with the video, not at a
// decision: its evidence fields are empty. Returns "" once the file is in
// place, otherwise a message naming it and the cause.
std::string writeSceneStatsCsv(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::SceneStats> = writeSceneStatsCsv;

}  // namespace shotscene
