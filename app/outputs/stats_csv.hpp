#pragma once
#include <string>

#include "app/outputs/analysis.hpp"

namespace shotscene {

// The header row of the per-frame statistics.
inline constexpr const char* kStatsColumns =
    "frame,time,combined,moving_average,cut,cut_reason,gradual,gradual_reason,gradual_score,"
    "gradual_first,gradual_last,monotonic,slice_line,end_similarity";

// Writes the per-frame statistics: a header row, then one row per frame
// with its similarity to the next frame, the moving average where it is
// measured, and what the shot stage decided there and why (the decisions of
// analysis.decisions). Returns "" once the file is in place, otherwise a
// message naming it and the cause.
std::string writeStatsCsv(const std::string& path, const Analysis& analysis);

}  // namespace shotscene
