#include "app/outputs/output_table.hpp"

#include "app/outputs/csv_export.hpp"
#include "app/outputs/json_export.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/scene_stats_csv.hpp"
#include "app/outputs/stats_csv.hpp"
#include "app/outputs/timeline/edl.hpp"
#include "app/outputs/timeline/otio.hpp"
#include "common/base_name.hpp"

namespace shotscene {
namespace {

bool always(const CliOptions&, Output) { return true; }

// An output whose option takes no value: wanted when that option is given.
bool optionGiven(const CliOptions& o, Output output) {
    return o.outputOptions.count(std::string_view(outputName(output).option)) > 0;
}

std::string reportWriter(const std::string& path, const StageResults& analysis) {
    static const ReportMedia none;
    return writeReport(path, analysis, analysis.media != nullptr ? *analysis.media : none);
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
        {Output::Stats, [](const CliOptions& o, Output) { return o.stats; }, By::Writer, writeStatsCsv},
        {Output::SceneStats,
         [](const CliOptions& o, Output) {
             return o.stats && o.sceneMethod == scenes::SceneMethod::Sequential;
         },
         By::Writer, writeSceneStatsCsv},
        {Output::Json, optionGiven, By::Writer, writeAnalysisJson},
        {Output::ShotsCsv, optionGiven, By::Writer, writeShotsCsv},
        {Output::ScenesCsv, optionGiven, By::Writer, writeScenesCsv},
        {Output::Report, optionGiven, By::Writer, reportWriter},
        {Output::Edl, optionGiven, By::Writer, writeEdl},
        {Output::Otio, optionGiven, By::Writer, writeOtio},
        {Output::Stills, [](const CliOptions& o, Output) { return o.saveImages; }, By::Pass, nullptr},
        {Output::Clips, [](const CliOptions& o, Output) { return o.splitVideo; }, By::Pass, nullptr},
    };
    return rows;
}

bool outputWanted(const CliOptions& options, Output output) {
    for (const OutputRow& row : outputRows())
        if (row.output == output) return row.wanted(options, output);
    return false;
}

std::vector<PlannedFile> plannedFiles(const CliOptions& options, const std::string& finalBase) {
    std::vector<PlannedFile> files;
    for (const OutputRow& row : outputRows()) {
        if (!row.wanted(options, row.output)) continue;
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
