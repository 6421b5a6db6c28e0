/*
 * Joins the table of output names to the functions that write them, and answers from the command
 * line which outputs a run makes and under which paths. The writers are gathered at compile time,
 * outputRows pairs them with the names once, and plannedFiles walks those rows, keeping the ones
 * outputWanted accepts.
 */
#include "app/outputs/output_table.hpp"

#include <cstddef>
#include <utility>

// Every header of app/outputs/, made by the build: the writers' bindings.
#include "app/outputs/every_header.hpp"
#include "common/base_name.hpp"

namespace shotscene {
namespace {

// Entry i holds the writer of the Output whose value is i, so the enum's values must run from 0
// without gaps for the lookup in outputRows to hit the right one. The headers that specialise
// kWriterOf must be included above this use.
template <std::size_t... I>
constexpr std::array<ExportWriter, sizeof...(I)> writersOf(std::index_sequence<I...> /*outputs*/) {
    return {kWriterOf<static_cast<Output>(I)>...};
}
constexpr auto kWriters = writersOf(std::make_index_sequence<kOutputNames.size()>());

// The base of numbered files in `dir` (or beside the other outputs).
std::string numberedBase(const std::string& finalBase, const std::string& dir) {
    // With the base "films/a", the folder "out" and the folder "out/" both give "out/a".
    if (dir.empty()) return finalBase;
    return (dir.back() == '/' ? dir : dir + "/") + fileNameOf(finalBase);
}

}  // namespace

const std::vector<OutputRow>& outputRows() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<OutputRow> rows = [] {
        std::vector<OutputRow> all;
        for (const OutputName& name : kOutputNames)
            all.push_back(
                {name.output, name.by,
                 name.by == WrittenBy::Writer ? kWriters[static_cast<std::size_t>(name.output)] : nullptr});
        return all;
    }();
    return rows;
}

bool outputWanted(const CliOptions& options, Output output) {
    // The options that take a value have handlers of their own.
    switch (output) {
        case Output::Stats: return options.stats;
        case Output::SceneStats:
            return options.stats && options.sceneMethod == scenes::SceneMethod::Sequential;
        case Output::Stills: return options.saveImages;
        case Output::Clips: return options.splitVideo;
        // An output without an option of its own is wanted in every run.
        default: {
            const std::string_view option = outputName(output).option;
            return option.empty() || options.outputOptions.count(option) > 0;
        }
    }
}

bool decisionsWanted(const CliOptions& options) {
    for (const OutputName& name : kOutputNames)
        if (name.needsDecisions && outputWanted(options, name.output)) return true;
    return false;
}

std::vector<PlannedFile> plannedFiles(const CliOptions& options, const std::string& finalBase) {
    std::vector<PlannedFile> files;
    for (const OutputRow& row : outputRows()) {
        if (!outputWanted(options, row.output)) continue;
        switch (row.output) {
        case Output::Stats:
            // A path given by the user is taken as it is, without finalBase, and marked as named.
            files.push_back({row.output,
                             options.statsPath.empty() ? outputPath(finalBase, row.output)
                                                       : options.statsPath,
                             !options.statsPath.empty()});
            break;
        case Output::Stills:
            // Shot 1, keyframe 1 and frame 1 are fixed here, before any keyframe is known; the
            // stills later carry their real frame numbers.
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
