#pragma once
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// The whole analysis as one JSON document (the text writeAnalysisJson
// writes): the video, every shot and every scene.
std::string analysisJson(const StageResults& analysis);

// Writes the whole analysis as one JSON document: the video, every shot and
// every scene, with frame numbers, keyframes and times. Returns "" once the
// file is in place, otherwise a message naming it and the cause.
std::string writeAnalysisJson(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::Json> = writeAnalysisJson;

}  // namespace shotscene
