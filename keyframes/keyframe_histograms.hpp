#pragma once
#include <array>
#include <string>
#include <vector>

namespace keyframes {

// HSV histograms of one keyframe: hue (48 bins over 0 to 180), then
// saturation and value (48 bins over 0 to 255, 255 itself not counted), each
// normalised to sum 1. All zeros for a frame the reader did not deliver.
constexpr int kBins = 48;
constexpr int kHsvValues = 3 * kBins;
using KeyframeHsv = std::array<float, kHsvValues>;

// Entry 3k + s: keyframe s + 1 of shot k of the shot list, followed by three
// all-zero entries that stand for the scene stage's extra end record.
using KeyframeHistograms = std::vector<KeyframeHsv>;

}  // namespace keyframes
