// Comma-separated, one row per frame. Reasons are sentences, written as
// every CSV's text fields are (common/csv_field.hpp); every other field is a
// number, a timecode or a one-word outcome. Fields that do not apply are
// empty.
#include "app/outputs/stats_csv.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <initializer_list>

#include "app/outputs/frame_decisions.hpp"
#include "app/outputs/frame_time.hpp"
#include "common/csv_field.hpp"
#include "common/output_file.hpp"

namespace shotscene {
namespace {

// An absent value becomes an empty field, which a reader can tell from a measured 0.
std::string optionalValue(const std::optional<float>& value) {
    return value ? formatValue(*value) : "";
}

// Appends ",field" for each field (appending piece by piece).
void addFields(std::string& row, std::initializer_list<std::string> fields) {
    for (const std::string& f : fields) {
        row += ',';
        row += f;
    }
}

}  // namespace

// Joins three sources by frame number: pairs and profile hold frame F at index F - 1, while the
// decisions are looked up by F itself. A frame found in none of them still gets its row.
std::vector<FrameStats> frameStats(const StageResults& analysis) {
    const shots::ShotRun& run = analysis.shots;
    // An empty set for a run without decisions; it is static so that the reference below stays
    // bound to a living object.
    static const shots::ShotDecisions kNone;
    const shots::ShotDecisions& decisions = analysis.decisions ? *analysis.decisions : kNone;
    const std::map<int, FrameDecision> decided = frameDecisions(run, decisions);
    std::vector<FrameStats> rows;
    // A negative count, converted to an unsigned size, would ask for an enormous reservation.
    rows.reserve(static_cast<std::size_t>(std::max(run.frameCount, 0)));
    for (int frame = 1; frame <= run.frameCount; ++frame) {
        FrameStats row;
        row.frame = frame;
        row.time = frameTime(frame, frameRateOf(run));
        // Pair 0 compares frames 1 and 2. With 100 frames and 99 pairs, frame 100 looks up index
        // 99, finds no pair and leaves its similarity empty.
        const std::size_t pair = static_cast<std::size_t>(frame - 1);
        if (pair < run.pairs.size()) row.combined = run.pairs[pair].combined;
        // An entry in the profile is not enough: near the ends it may exist without counting as a
        // measured average.
        if (pair < run.profile.size() && averageMeasured(decisions, frame))
            row.movingAverage = run.profile[pair].smoothed;
        const auto found = decided.find(frame);
        if (found != decided.end()) {
            const FrameDecision& d = found->second;
            row.cut = d.cut;
            row.cutReason = d.cutReason;
            row.gradual = d.gradual;
            row.gradualReason = d.gradualReason;
            if (const shots::GradualDecision* g = d.candidate) {
                row.gradualScore = g->score;
                // The candidate counts frames from 0 and the row from 1: a verifiedStart of 49 is
                // written as 50. The spanFirst and spanLast used below need no such shift.
                row.gradualFirst = g->verifiedStart + 1;
                row.gradualLast = g->verifiedEnd + 1;
                row.monotonic = g->monotonic;
                // Left empty when no search took place, so that "not found" always means a search
                // that failed.
                if (g->sliceSearched) row.sliceLine = g->sliceWindow ? "found" : "not found";
                row.endSimilarity = g->endSimilarity;
            } else if (d.spanFirst > 0) {
                // A gradual boundary of the extended evidence: its span alone.
                row.gradualFirst = d.spanFirst;
                row.gradualLast = d.spanLast;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string statsRow(const FrameStats& r) {
    std::string row = std::to_string(r.frame);
    // The order must match kStatsColumns: the frame number and these 13 fields fill its 14
    // columns. Both ends of the span depend on gradualFirst, so they are filled or empty together.
    addFields(row, {r.time ? r.time->timecode : "", optionalValue(r.combined), optionalValue(r.movingAverage),
                    r.cut, csvField(r.cutReason), r.gradual, csvField(r.gradualReason),
                    optionalValue(r.gradualScore), r.gradualFirst > 0 ? std::to_string(r.gradualFirst) : "",
                    r.gradualFirst > 0 ? std::to_string(r.gradualLast) : "", optionalValue(r.monotonic),
                    r.sliceLine, optionalValue(r.endSimilarity)});
    row += '\n';
    return row;
}

std::string writeStatsCsv(const std::string& path, const StageResults& analysis) {
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fprintf(file.get(), "%s\n", kStatsColumns);
    // The rows are built in memory before the first is written, so memory use grows with the
    // number of frames.
    for (const FrameStats& r : frameStats(analysis)) {
        const std::string row = statsRow(r);
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
