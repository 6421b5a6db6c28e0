#pragma once
#include <string>
#include <vector>

#include "app/analysis.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

// An inline SVG of the shot stage's frame-to-frame similarity over the whole
// video: `combined` of every pair of consecutive frames (polyline class
// "similarity"), its moving average (class "average", when the video was
// long enough to have one) and one marker line per shot boundary, class
// "marker cut" or "marker gradual", linking to the shot it starts
// (id "shot-N"). `starts` is shotStarts(run). A video of one frame has no
// pair: the result is then a short note instead of a plot.
std::string similarityPlotSvg(const shots::ShotRun& run, const std::vector<ShotStart>& starts);

}  // namespace shotscene
