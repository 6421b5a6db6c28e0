/*
 * Turns a shot list into the float table that shotGap measures, closing it with an end record, and
 * turns a frame number held as a float back into an int without an undefined cast.
 */
#include "scenes/shot_table.hpp"

#include <cmath>
#include <limits>

namespace scenes {

int frameNumber(float value) {
    const double truncated = std::trunc(static_cast<double>(value));
    // NaN fails both range tests below and would reach the cast, so it becomes 0 here; infinities
    // are caught by those tests.
    if (std::isnan(truncated)) return 0;
    constexpr double kLowest = std::numeric_limits<int>::min();
    constexpr double kHighest = std::numeric_limits<int>::max();
    if (truncated <= kLowest) return std::numeric_limits<int>::min();
    if (truncated >= kHighest) return std::numeric_limits<int>::max();
    return static_cast<int>(truncated);
}

ShotTable shotTableOf(const std::vector<ShotNumbers>& shots) {
    ShotTable table;
    for (const ShotNumbers& s : shots)
        table.push_back({static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]),
                         static_cast<float>(s[3]), static_cast<float>(s[4])});
    if (shots.empty()) return table;
    const float last = table.back().key3;
    table.push_back({last, last, last, last, last});
    return table;
}

}  // namespace scenes
