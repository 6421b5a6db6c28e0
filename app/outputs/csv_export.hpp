#pragma once
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// The shot list and the scene list as spreadsheets: a header row, then one
// row per shot or scene with its number, start and end as frame, timecode
// and seconds, its length in frames and its keyframes. Each returns "" once
// the file is in place, otherwise a message naming it and the cause.
std::string writeShotsCsv(const std::string& path, const StageResults& analysis);
std::string writeScenesCsv(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::ShotsCsv> = writeShotsCsv;
template <>
inline constexpr ExportWriter kWriterOf<Output::ScenesCsv> = writeScenesCsv;

}  // namespace shotscene
