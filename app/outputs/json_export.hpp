#pragma once
#include <string>

#include "app/outputs/analysis.hpp"

namespace shotscene {

// Writes the whole analysis as one JSON document: the video, every shot and
// every scene, with frame numbers, keyframes and times. Returns "" once the
// file is in place, otherwise a message naming it and the cause.
std::string writeAnalysisJson(const std::string& path, const Analysis& analysis);

}  // namespace shotscene
