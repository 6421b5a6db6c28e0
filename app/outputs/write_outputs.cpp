#include "app/outputs/write_outputs.hpp"

#include "app/outputs/csv_export.hpp"
#include "app/outputs/timeline/edl.hpp"
#include "app/outputs/output_writer.hpp"
#include "app/outputs/timeline/otio.hpp"
#include "app/outputs/json_export.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/stats_csv.hpp"
#include "common/output_names.hpp"

namespace shotscene {

std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const ReportMedia& media,
                         const std::string& statsPath, std::vector<std::string>* warnings) {
    std::string problem;
    if (options.stats && problem.empty()) problem = writeStatsCsv(statsPath, analysis);
    if (options.json && problem.empty())
        problem = writeAnalysisJson(outputPath(base, Output::Json), analysis);
    if (options.csv && problem.empty()) problem = writeShotsCsv(outputPath(base, Output::ShotsCsv), analysis);
    if (options.csv && problem.empty()) problem = writeScenesCsv(outputPath(base, Output::ScenesCsv), analysis);
    if (options.report && problem.empty())
        problem = writeReport(outputPath(base, Output::Report), analysis, media);
    // Editor timelines count in frames of a known rate.
    const struct {
        bool wanted;
        Output output;
        ExportWriter write;
    } timelines[] = {{options.edl, Output::Edl, writeEdl}, {options.otio, Output::Otio, writeOtio}};
    for (const auto& t : timelines) {
        if (!t.wanted || !problem.empty()) continue;
        if (frameRateKnown(frameRateOf(analysis.shots)))
            problem = t.write(outputPath(base, t.output), analysis);
        else if (warnings != nullptr)
            warnings->push_back("\"" + analysis.videoPath + "\" reports no usable frame rate; \"" +
                                outputPath(base, t.output) + "\" is not written");
    }
    return problem;
}

}  // namespace shotscene
