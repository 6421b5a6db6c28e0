// write(): the files of an analysis, by the command line's checks, writers
// and staging: every name checked before anything is written, every file
// written into a private folder, all moved into place together.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/cli/options.hpp"
#include "app/outputs/analysis.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/run/analyse_video.hpp"
#include "app/safety/child_processes.hpp"
#include "app/safety/output_clashes.hpp"
#include "app/safety/output_dir.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/base_name.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "lib/analysis_result.hpp"
#include "lib/callbacks_progress.hpp"

namespace libshotscene {
namespace {

using shotscene::CliOptions;

// The library's Output values count the rows with a keyword from 0; the
// values the header names keep theirs (new rows go after the last).
constexpr bool keywordAt(Output output, std::string_view keyword) {
    const auto at = static_cast<std::size_t>(output);
    return at < shotscene::kNamedOutputs.size() &&
           shotscene::outputName(shotscene::kNamedOutputs[at]).keyword == keyword;
}
static_assert(keywordAt(Output::Stats, "stats") && keywordAt(Output::Json, "json") &&
                  keywordAt(Output::Csv, "csv") && keywordAt(Output::Report, "report") &&
                  keywordAt(Output::Edl, "edl") && keywordAt(Output::Otio, "otio") &&
                  keywordAt(Output::Stills, "stills") && keywordAt(Output::Clips, "clips"),
              "a new output's row goes after the last row with a keyword");

const shotscene::OutputName& rowOf(Output output) {
    return shotscene::outputName(shotscene::kNamedOutputs[static_cast<std::size_t>(output)]);
}

// Asks `o` for the output, as its option on the command line does: the
// options with a value set their flags, the others go into outputOptions.
void ask(CliOptions& o, const shotscene::OutputName& row) {
    switch (row.output) {
        case shotscene::Output::Stats: o.stats = true; break;
        case shotscene::Output::Stills: o.saveImages = true; break;
        case shotscene::Output::Clips: o.splitVideo = true; break;
        default: o.outputOptions.emplace(row.option);
    }
}

// The plan as the command line's options, which its writers read; the
// scene method the analysis used decides whether --stats has scene evidence.
CliOptions optionsOf(const Analysis::Result& result, const OutputPlan& plan) {
    CliOptions o;
    o.videoPath = result.videoPath;
    o.sceneMethod = result.sceneMethod;
    o.outputDir = plan.folder;
    o.threads = plan.threads;
    for (const Output output : plan.outputs)
        if (static_cast<std::size_t>(output) < shotscene::kNamedOutputs.size()) ask(o, rowOf(output));
    o.statsPath = plan.statsPath;
    o.imagesOfScenes = plan.stills.ofScenes;
    o.imageFormat = plan.stills.format;
    o.imageWidth = plan.stills.width;
    o.imagesDir = plan.stills.folder;
    o.splitScenes = plan.clips.ofScenes;
    o.splitCopy = plan.clips.streamCopy;
    o.splitDir = plan.clips.folder;
    return o;
}

[[noreturn]] void fail(const std::string& message) { throw Error(Error::Kind::Output, message); }

// Every check the command line makes before its analysis: the folders
// and every name the write will make.
void checkPlan(const CliOptions& o, shotscene::MadeFolders& madeFolders,
               const std::vector<shotscene::PlannedFile>& planned, const std::string& finalBase) {
    if (!o.outputDir.empty()) {
        std::string problem = madeFolders.make(o.outputDir);
        if (problem.empty()) problem = shotscene::checkOutputDir(o.outputDir);
        if (!problem.empty()) {
            struct stat info {};
            const bool missing = stat(o.outputDir.c_str(), &info) != 0 && errno == ENOENT;
            throw Error(missing ? Error::Kind::MissingFolder : Error::Kind::Output, problem);
        }
    }
    if (o.stats && !o.statsPath.empty()) {
        const std::string problem = shotscene::checkOutputDir(shotscene::folderOf(o.statsPath));
        if (!problem.empty()) fail("--stats " + o.statsPath + ": " + problem);
    }
    const struct {
        bool wanted;
        const std::string& dir;
        const char* what;
    } folders[] = {{o.saveImages, o.imagesDir, "stills"}, {o.splitVideo, o.splitDir, "clips"}};
    for (const auto& f : folders) {
        if (!f.wanted || f.dir.empty()) continue;
        const std::string problem = shotscene::checkFolderToMake(f.dir);
        if (!problem.empty()) fail(std::string("the folder of the ") + f.what + " " + f.dir + ": " + problem);
    }
    const std::string problem = shotscene::plannedFilesProblem(o.videoPath, o.outputDir, finalBase, planned);
    if (!problem.empty()) fail(problem);
}

// What one write shares among its steps.
struct Writing {
    const CliOptions& options;
    const Analysis::Result& result;
    shotscene::StagedOutputs& staged;
    CallbacksProgress& progress;
    std::string finalBase;
    Written written;
    std::vector<std::string> warnings;  // with the private folder's names
};

// Everything into the private folder: the lists, then the outputs beside
// them by the command line's own step.
void writeStaged(Writing& w) {
    const std::string& base = w.staged.base();
    for (const auto& [list, bytes] : w.result.lists) {
        std::string error;
        if (!shotscene::writeWholeFile(shotscene::outputPath(base, list), bytes, error))
            fail(w.staged.finalNames(error));
        w.written.files.push_back(shotscene::outputPath(w.finalBase, list));
    }
    const shotscene::StageResults results{w.result.videoPath,
                                          w.result.shots,
                                          w.result.stageScenes,
                                          &w.result.decisions,
                                          nullptr,
                                          w.result.sceneEvidence.empty() ? nullptr : &w.result.sceneEvidence};
    shotscene::ChildProcesses children;
    const int threads = w.options.threads > 0 ? w.options.threads : shotscene::defaultThreads();
    const shotscene::OutputsJob job{w.options,  results,  &w.staged, base,   w.finalBase,
                                    w.progress, children, threads,   nullptr};
    shotscene::OutputsWritten written;
    const std::string problem = shotscene::writeOutputs(job, written);
    if (!problem.empty()) fail(w.staged.finalNames(problem));
    w.written.stills = written.stills;
    w.written.clips = written.clips;
    w.warnings = std::move(written.warnings);
}

}  // namespace

const char* nameOf(Output output) {
    return static_cast<std::size_t>(output) < shotscene::kNamedOutputs.size() ? rowOf(output).keyword : "";
}

bool outputNamed(const std::string& name, Output& output) {
    for (std::size_t i = 0; i < shotscene::kNamedOutputs.size(); ++i)
        if (name == shotscene::outputName(shotscene::kNamedOutputs[i]).keyword) {
            output = static_cast<Output>(i);
            return true;
        }
    return false;
}

std::vector<Output> everyOutput() {
    std::vector<Output> outputs;
    for (std::size_t i = 0; i < shotscene::kNamedOutputs.size(); ++i)
        outputs.push_back(static_cast<Output>(i));
    return outputs;
}

Written write(const Analysis& analysis, const OutputPlan& plan, const Callbacks& callbacks) {
    const Analysis::Result& result = analysis.result();
    const CliOptions options = optionsOf(result, plan);
    const std::string finalBase = shotscene::outputBase(result.videoPath, plan.folder);
    const std::vector<shotscene::PlannedFile> planned = shotscene::plannedFiles(options, finalBase);
    // A missing folder is made, and removed again when the write fails
    // (after the private folder in it).
    shotscene::MadeFolders madeFolders;
    checkPlan(options, madeFolders, planned, finalBase);
    shotscene::StagedOutputs staged(finalBase);
    if (!staged.ok()) fail(staged.error());
    CallbacksProgress progress(callbacks);
    Writing w{options, result, staged, progress, finalBase, {}, {}};
    cancellable([&] { writeStaged(w); });
    const std::string problem = staged.commit(shotscene::videoIdentity(result.videoPath));
    if (!problem.empty()) fail(staged.finalNames(problem));
    for (const std::string& warning : w.warnings) w.written.warnings.push_back(staged.finalNames(warning));
    if (!staged.replacedVideoWarning().empty()) w.written.warnings.push_back(staged.replacedVideoWarning());
    madeFolders.keep();
    // The single files written beside the lists, in the order of the table of outputs.
    const bool timelines = shotscene::frameRateKnown(shotscene::frameRateOf(result.shots));
    for (const shotscene::PlannedFile& file : planned) {
        const shotscene::OutputName& name = shotscene::outputName(file.output);
        const bool list = std::find(shotscene::kListOutputs.begin(), shotscene::kListOutputs.end(),
                                    file.output) != shotscene::kListOutputs.end();
        if (list || name.form != shotscene::NameForm::Suffix || (name.needsFrameRate && !timelines)) continue;
        w.written.files.push_back(file.path);
    }
    return std::move(w.written);
}

}  // namespace libshotscene
