/*
 * Converts a float to an int with the out-of-range cast, which would be undefined, ruled out
 * beforehand.
 */
#include "scenes/shot_table.hpp"

#include <cmath>
#include <limits>

namespace scenes {

int frameNumber(float value) {
    const double truncated = std::trunc(static_cast<double>(value));
    // NaN must go first: it fails both range comparisons below.
    if (std::isnan(truncated)) return 0;
    constexpr double kLowest = std::numeric_limits<int>::min();
    constexpr double kHighest = std::numeric_limits<int>::max();
    if (truncated <= kLowest) return std::numeric_limits<int>::min();
    if (truncated >= kHighest) return std::numeric_limits<int>::max();
    return static_cast<int>(truncated);
}

}  // namespace scenes
