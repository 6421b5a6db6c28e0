#include "app/outputs/write_outputs.hpp"

#include "app/outputs/output_table.hpp"
#include "common/output_names.hpp"

namespace shotscene {

std::string writeExports(const CliOptions& options, const std::string& base,
                         const Analysis& analysis, const ReportMedia& media,
                         const std::string& statsPath, std::vector<std::string>* warnings) {
    Analysis withPictures = analysis;
    withPictures.media = &media;
    for (const OutputRow& row : outputRows()) {
        if (row.by != WrittenBy::Writer || !row.wanted(options)) continue;
        const std::string path = row.output == Output::Stats && !statsPath.empty()
                                     ? statsPath
                                     : outputPath(base, row.output);
        // Editor timelines count in frames of a known rate.
        if (outputName(row.output).needsFrameRate && !frameRateKnown(frameRateOf(analysis.shots))) {
            if (warnings != nullptr)
                warnings->push_back("\"" + analysis.videoPath + "\" reports no usable frame rate; \"" +
                                    path + "\" is not written");
            continue;
        }
        const std::string problem = row.write(path, withPictures);
        if (!problem.empty()) return problem;
    }
    return "";
}

}  // namespace shotscene
