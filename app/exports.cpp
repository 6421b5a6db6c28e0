#include "app/exports.hpp"

#include "app/csv_export.hpp"
#include "app/json_export.hpp"
#include "app/report.hpp"
#include "app/stats_csv.hpp"

namespace shotscene {

std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const Thumbnails& thumbnails,
                         const std::string& statsPath) {
    std::string problem;
    if (options.stats && problem.empty()) problem = writeStatsCsv(statsPath, analysis);
    if (options.json && problem.empty())
        problem = writeAnalysisJson(base + "_analysis.json", analysis);
    if (options.csv && problem.empty()) problem = writeShotsCsv(base + "_shots.csv", analysis);
    if (options.csv && problem.empty()) problem = writeScenesCsv(base + "_scenes.csv", analysis);
    if (options.report && problem.empty())
        problem = writeReport(base + "_report.html", analysis, thumbnails);
    return problem;
}

}  // namespace shotscene
