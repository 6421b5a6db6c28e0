#pragma once
#include <cstddef>

#include "keyframes/keyframe_histograms.hpp"

namespace scenes {

// Entry `index` of the keyframe histograms, or an all-zero histogram for an
// index past the end (the end record's keyframes, or a table shorter than
// the shot list).
const keyframes::KeyframeHsv& keyframeHistogram(const keyframes::KeyframeHistograms& histograms,
                                                std::size_t index);

// Colour distance of shot records a and b: the smallest Euclidean distance
// between any of the nine pairs of their keyframe histograms (entries 3a + s
// and 3b + t). Each sum of squares runs over the 144 values in order, the
// squared difference taken in double and the sum rounded to float after every
// addition; the root is rounded to float.
float keyframeDistance(const keyframes::KeyframeHistograms& histograms, int a, int b);

}  // namespace scenes
