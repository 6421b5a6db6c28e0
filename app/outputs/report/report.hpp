#pragma once
#include <string>

#include "app/outputs/analysis.hpp"
#include "app/outputs/report/thumbnails.hpp"

namespace shotscene {

// Writes the visual report: one self-contained HTML page with a summary of
// the video, the similarity plot with the boundaries marked, and for every
// scene (section class "scene") a strip of its shots (figure class "shot",
// id "shot-N"), each shown by the thumbnail of its middle keyframe (key2,
// looked up by that frame number) with its number and times. Returns ""
// once the file is in place, otherwise a message naming it and the cause.
std::string writeReport(const std::string& path, const Analysis& analysis,
                        const Thumbnails& thumbnails);

}  // namespace shotscene
