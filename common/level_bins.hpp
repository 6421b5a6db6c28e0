#pragma once
// The bin cv::calcHist puts each 8-bit level in, for a uniform range of
// `bins` bins: what a histogram counted by level rather than by bin needs to
// sum its counts into the library's bins.
#include <array>

#include "common/hsv_levels.hpp"

namespace hsv {

// A level outside the range (the range's upper bound is exclusive).
constexpr int kOutOfRange = -1;

using BinOfLevel = std::array<int, kLevels>;

// Asked of cv::calcHist itself, level by level.
BinOfLevel binsOfLevels(int bins, const float* range);

}  // namespace hsv
