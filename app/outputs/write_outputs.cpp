#include "app/outputs/write_outputs.hpp"

#include "app/outputs/output_table.hpp"
#include "app/outputs/timeline/edl.hpp"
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
        const std::string lacked =
            row.output == Output::Edl ? rateEdlReadersLack(frameRateOf(analysis.shots)) : "";
        if (!lacked.empty() && warnings != nullptr)
            warnings->push_back("\"" + path + "\" counts " + lacked +
                                ", a rate CMX 3600 readers lack (they count 23.976, 24, 25, 29.97, 30, "
                                "47.95, 48, 50, 59.94 and 60 fps): an editor may refuse it or read it "
                                "at another rate; the OpenTimelineIO timeline (--otio) keeps the rate");
    }
    return "";
}

}  // namespace shotscene
