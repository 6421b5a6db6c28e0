#include "app/outputs/output_table.hpp"

#include "app/outputs/csv_export.hpp"
#include "app/outputs/json_export.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/scene_stats_csv.hpp"
#include "app/outputs/stats_csv.hpp"
#include "app/outputs/timeline/edl.hpp"
#include "app/outputs/timeline/otio.hpp"

namespace shotscene {
namespace {

bool always(const CliOptions&) { return true; }

std::string reportWriter(const std::string& path, const Analysis& analysis) {
    static const ReportMedia none;
    return writeReport(path, analysis, analysis.media != nullptr ? *analysis.media : none);
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The base of numbered files in `dir` (or beside the other outputs).
std::string numberedBase(const std::string& finalBase, const std::string& dir) {
    if (dir.empty()) return finalBase;
    return (dir.back() == '/' ? dir : dir + "/") + fileNameOf(finalBase);
}

}  // namespace

const std::vector<OutputRow>& outputRows() {
    using By = WrittenBy;
    static const std::vector<OutputRow> rows = {
        {Output::ShotList, always, By::Stage, nullptr},
        {Output::ShotSubtitles, always, By::Stage, nullptr},
        {Output::SceneList, always, By::Stage, nullptr},
        {Output::SceneSubtitles, always, By::Stage, nullptr},
        {Output::Stats, [](const CliOptions& o) { return o.stats; }, By::Writer, writeStatsCsv},
        {Output::SceneStats,
         [](const CliOptions& o) { return o.stats && o.sceneMethod == scenes::SceneMethod::Sequential; },
         By::Writer, writeSceneStatsCsv},
        {Output::Json, [](const CliOptions& o) { return o.json; }, By::Writer, writeAnalysisJson},
        {Output::ShotsCsv, [](const CliOptions& o) { return o.csv; }, By::Writer, writeShotsCsv},
        {Output::ScenesCsv, [](const CliOptions& o) { return o.csv; }, By::Writer, writeScenesCsv},
        {Output::Report, [](const CliOptions& o) { return o.report; }, By::Writer, reportWriter},
        {Output::Edl, [](const CliOptions& o) { return o.edl; }, By::Writer, writeEdl},
        {Output::Otio, [](const CliOptions& o) { return o.otio; }, By::Writer, writeOtio},
        {Output::Stills, [](const CliOptions& o) { return o.saveImages; }, By::Pass, nullptr},
        {Output::Clips, [](const CliOptions& o) { return o.splitVideo; }, By::Pass, nullptr},
    };
    return rows;
}

bool outputWanted(const CliOptions& options, Output output) {
    for (const OutputRow& row : outputRows())
        if (row.output == output) return row.wanted(options);
    return false;
}

std::vector<PlannedFile> plannedFiles(const CliOptions& options, const std::string& finalBase) {
    std::vector<PlannedFile> files;
    for (const OutputRow& row : outputRows()) {
        if (!row.wanted(options)) continue;
        switch (row.output) {
        case Output::Stats:
            files.push_back({row.output,
                             options.statsPath.empty() ? outputPath(finalBase, row.output)
                                                       : options.statsPath,
                             !options.statsPath.empty()});
            break;
        case Output::Stills:
            files.push_back({row.output, stillPath(numberedBase(finalBase, options.imagesDir),
                                                   options.imagesOfScenes, 1, kNumberDigits, 1, 1,
                                                   kFrameDigits, options.imageFormat)});
            break;
        case Output::Clips:
            files.push_back({row.output, clipPath(numberedBase(finalBase, options.splitDir),
                                                  options.splitScenes, 1, kNumberDigits)});
            break;
        default: files.push_back({row.output, outputPath(finalBase, row.output)});
        }
    }
    return files;
}

}  // namespace shotscene
