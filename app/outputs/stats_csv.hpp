#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_writer.hpp"

namespace shotscene {

// The header row of the per-frame statistics.
inline constexpr const char* kStatsColumns =
    "frame,time,combined,moving_average,cut,cut_reason,gradual,gradual_reason,gradual_score,"
    "gradual_first,gradual_last,monotonic,slice_line,end_similarity";

// One row of the per-frame statistics; an empty optional or text is an
// empty field.
struct FrameStats {
    int frame = 0;  // from 1
    std::optional<FrameTime> time;
    std::optional<float> combined;       // similarity to the next frame
    std::optional<float> movingAverage;  // where it is measured
    std::string cut, cutReason, gradual, gradualReason;
    // The gradual candidate centred here, when there is one: its score, its
    // verified span (frames from 1; 0 without one), the checks. A gradual
    // boundary of the extended evidence has its span and no score.
    std::optional<float> gradualScore;
    int gradualFirst = 0;
    int gradualLast = 0;
    std::optional<float> monotonic;
    std::string sliceLine;  // "found", "not found" or "" (not searched)
    std::optional<float> endSimilarity;
};

// The rows of kStatsColumns, one per frame, with what the shot stage decided
// there and why (the decisions of analysis.decisions).
std::vector<FrameStats> frameStats(const StageResults& analysis);

// One row of the file, its line feed included; the reasons are quoted and
// guarded as every CSV's text fields are.
std::string statsRow(const FrameStats& row);

// Writes the per-frame statistics: a header row, then one row per frame
// with its similarity to the next frame, the moving average where it is
// measured, and what the shot stage decided there and why (the decisions of
// analysis.decisions). Returns "" once the file is in place, otherwise a
// message naming it and the cause.
std::string writeStatsCsv(const std::string& path, const StageResults& analysis);
template <>
inline constexpr ExportWriter kWriterOf<Output::Stats> = writeStatsCsv;

}  // namespace shotscene
