#include "shots/blind_spots.hpp"

#include <algorithm>

namespace shots {
namespace {

// Histogram comparisons of identical histograms, within float rounding.
constexpr float kSameHistogram = 1.0f - 1e-6f;

}  // namespace

std::string blindSpot(const std::vector<FrameSimilarity>& pairs, cv::Size working) {
    if (pairs.empty()) return "";
    const auto noMatch = [](const FrameSimilarity& p) {
        return p.matchRatioPrev + p.matchRatioCur == 0.0f;
    };
    if (std::all_of(pairs.begin(), pairs.end(), noMatch))
        return "no boundary can be found: no two frames share a single ORB feature match (frames of " +
               std::to_string(working.width) + "x" + std::to_string(working.height) +
               " pixels as analysed are too small or too plain for ORB features), without which the "
               "method finds none";
    const auto sameColours = [](const FrameSimilarity& p) {
        return p.histCorrelation >= kSameHistogram && p.histOverlap >= kSameHistogram;
    };
    if (std::all_of(pairs.begin(), pairs.end(), sameColours))
        return "cuts can hardly be found: every frame has the same hue-saturation histogram "
               "(grey or single-colour content), which is what marks a change of picture, and "
               "ORB matches alone seldom fall low enough";
    return "";
}

}  // namespace shots
