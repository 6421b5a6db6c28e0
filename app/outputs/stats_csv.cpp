// Comma-separated, one row per frame. Reasons are sentences and are quoted;
// every other field is a number, a timecode or a one-word outcome. Fields
// that do not apply are empty.
#include "app/outputs/stats_csv.hpp"

#include <cstdio>
#include <initializer_list>

#include "app/outputs/frame_decisions.hpp"
#include "app/outputs/frame_time.hpp"
#include "common/output_file.hpp"

namespace shotscene {
namespace {

// RFC 4180 quoting where a field needs it.
std::string csvField(const std::string& text) {
    // Inside the quotes each quote is doubled, so that it does not end the field: say "x" becomes
    // "say ""x""".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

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

// Appends the six columns from gradual_score to end_similarity. Without a candidate six bare
// commas keep the row aligned with kStatsColumns, so a column added here needs both branches
// changed.
void writeGradualFields(std::string& row, const shots::GradualDecision* g) {
    if (g == nullptr) {
        row += ",,,,,,";
        return;
    }
    std::string slice;
    // Left empty when no search ran, which keeps that case apart from a search that found nothing.
    if (g->sliceSearched) slice = g->sliceWindow ? "found" : "not found";
    addFields(row, {formatValue(g->score), std::to_string(g->verifiedStart + 1),
                    std::to_string(g->verifiedEnd + 1), optionalValue(g->monotonic), slice,
                    optionalValue(g->endSimilarity)});
}

}  // namespace

std::string writeStatsCsv(const std::string& path, const Analysis& analysis) {
    const shots::ShotRun& run = analysis.shots;
    static const shots::ShotDecisions kNone;
    // Without decisions a default-constructed set is used, so the rows are still written.
    const shots::ShotDecisions& decisions = analysis.decisions ? *analysis.decisions : kNone;
    const std::map<int, FrameDecision> decided = frameDecisions(run, decisions);

    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fprintf(file.get(), "%s\n", kStatsColumns);
    std::string row;
    for (int frame = 1; frame <= run.frameCount; ++frame) {
        row = std::to_string(frame);
        const std::optional<FrameTime> time = frameTime(frame, frameRateOf(run));
        // Pair p compares frames p + 1 and p + 2, so the last frame has none: in a video of 100
        // frames, frame 100 asks for index 99 of 99 pairs, and its similarity and average stay
        // empty.
        const std::size_t pair = static_cast<std::size_t>(frame - 1);
        addFields(row, {time ? time->timecode : "",
                        pair < run.pairs.size() ? formatValue(run.pairs[pair].combined) : "",
                        pair < run.profile.size() && averageMeasured(decisions, frame)
                            ? formatValue(run.profile[pair].smoothed)
                            : ""});
        const auto found = decided.find(frame);
        if (found == decided.end()) {
            // Four empty fields: the cut, its reason, the gradual outcome and its reason.
            row += ",,,,";
            writeGradualFields(row, nullptr);
        } else {
            const FrameDecision& d = found->second;
            // The outcomes go in without quoting, so their text must hold no comma, quote or line
            // break.
            addFields(row, {d.cut, csvField(d.cutReason), d.gradual, csvField(d.gradualReason)});
            writeGradualFields(row, d.candidate);
        }
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
