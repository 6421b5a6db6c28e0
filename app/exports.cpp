/*
 * Writes the optional output files one after another from the same analysis and stops at the first
 * error. problem carries the error text: while it is empty the next wanted writer runs, and once
 * it is set the later ones are skipped. A timeline without a known frame rate is no error: it can
 * yield a warning, and the other exports go on.
 */
#include "app/exports.hpp"

#include "app/csv_export.hpp"
#include "app/exports/edl.hpp"
#include "app/exports/export_writer.hpp"
#include "app/exports/otio.hpp"
#include "app/json_export.hpp"
#include "app/report.hpp"
#include "app/stats_csv.hpp"

namespace shotscene {

std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const Thumbnails& thumbnails,
                         const std::string& statsPath, std::vector<std::string>* warnings) {
    std::string problem;
    if (options.stats && problem.empty()) problem = writeStatsCsv(statsPath, analysis);
    if (options.json && problem.empty())
        problem = writeAnalysisJson(base + "_analysis.json", analysis);
    if (options.csv && problem.empty()) problem = writeShotsCsv(base + "_shots.csv", analysis);
    if (options.csv && problem.empty()) problem = writeScenesCsv(base + "_scenes.csv", analysis);
    if (options.report && problem.empty())
        problem = writeReport(base + "_report.html", analysis, thumbnails);
    // Editor timelines count in frames of a known rate.
    const struct {
        bool wanted;
        const char* suffix;
        ExportWriter write;
    } timelines[] = {{options.edl, ".edl", writeEdl}, {options.otio, ".otio", writeOtio}};
    for (const auto& t : timelines) {
        if (!t.wanted || !problem.empty()) continue;
        // The rate comes from the analysis, so both timelines share the outcome: with --edl and
        // --otio and no known rate, two warnings are added and problem stays empty. With a null
        // warnings pointer the file is skipped silently.
        if (frameRateKnown(frameRateOf(analysis.shots)))
            problem = t.write(base + t.suffix, analysis);
        else if (warnings != nullptr)
            warnings->push_back("\"" + analysis.videoPath + "\" reports no usable frame rate; \"" +
                                base + t.suffix + "\" is not written");
    }
    return problem;
}

}  // namespace shotscene
