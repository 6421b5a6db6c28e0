#pragma once
#include <map>
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/outputs/frame_decisions.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

// Width of the overview's coordinate system; the page scales it to its own
// width, so the whole video always fits.
inline constexpr double kOverviewWidth = 1200.0;

// An inline SVG overview of the shot stage's frame-to-frame similarity over
// the whole video, scaled to the page's width: `combined` of every pair of
// consecutive frames (polyline class "similarity", drawn at the pair's
// earlier frame), its moving average where it is measured (class
// "average"; the ends where it is not are shaded, class "undefined"), the
// cut and context thresholds as lines (class "threshold"), one marker line
// per shot boundary (class "marker cut" or "marker gradual", data-frame the
// last frame before it, linking to the shot it starts, id "shot-N"), and a
// mark for every other decision (class "candidate OUTCOME", data-frame),
// each with its reason as a tooltip. `starts` is shotStarts(run); `decided`
// is frameDecisions(run, decisions). A video of one frame has no pair: the
// result is then a short note instead of a plot.
std::string similarityPlotSvg(const shots::ShotRun& run, const std::vector<ShotStart>& starts,
                              const std::map<int, FrameDecision>& decided,
                              const shots::ShotDecisions& decisions);

// A CSS class name for an outcome ("quiet time" gives "quiet-time").
std::string outcomeClass(const std::string& outcome);

}  // namespace shotscene
