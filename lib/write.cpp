// write(): the files of an analysis, by the command line's checks, writers
// and staging: every name checked before anything is written, every file
// written into a private folder, all moved into place together.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "app/cli/options.hpp"
#include "app/outputs/analysis.hpp"
#include "app/outputs/media/split_video.hpp"
#include "app/outputs/media/stills.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/run/analyse_video.hpp"
#include "app/safety/child_processes.hpp"
#include "app/safety/output_clashes.hpp"
#include "app/safety/output_dir.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/output_file.hpp"
#include "lib/analysis_result.hpp"
#include "lib/callbacks_progress.hpp"
#include "lib/plan_outputs.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"

namespace libshotscene {
namespace {

using shotscene::CliOptions;

// The plan as the command line's options, which its writers read; the
// scene method the analysis used decides whether --stats has scene evidence.
CliOptions optionsOf(const Analysis::Result& result, const OutputPlan& plan) {
    CliOptions o;
    o.videoPath = result.videoPath;
    o.sceneMethod = result.sceneMethod;
    o.outputDir = plan.folder;
    o.threads = plan.threads;
    for (const PlanOutput& p : kPlanOutputs) o.*p.flag = plan.outputs.count(p.output) > 0;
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
        const std::size_t separator = o.statsPath.find_last_of('/');
        const std::string folder = separator == std::string::npos ? "."
                                   : separator == 0               ? "/"
                                                                  : o.statsPath.substr(0, separator);
        const std::string problem = shotscene::checkOutputDir(folder);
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

// Files of a folder of their own go into a staged folder of their own.
std::string prefixIn(Writing& w, const std::string& dir) {
    if (dir.empty()) return w.staged.base();
    const std::string folder = w.staged.folderFor(dir);
    if (folder.empty()) fail(w.staged.error());
    const std::size_t separator = w.finalBase.find_last_of('/');
    return folder + "/" + (separator == std::string::npos ? w.finalBase : w.finalBase.substr(separator + 1));
}

// The stills, in one forward pass that makes the report's thumbnails too.
void writeStills(Writing& w, const shotscene::Analysis& analysis, shotscene::Thumbnails* thumbnails) {
    const CliOptions& o = w.options;
    shotscene::StillOptions stillOptions;
    stillOptions.set = o.imagesOfScenes ? shotscene::StillSet::Scenes : shotscene::StillSet::Shots;
    stillOptions.extension = o.imageFormat;
    stillOptions.width = o.imageWidth;
    const std::vector<shotscene::Still> stills =
        shotscene::plannedStills(analysis, prefixIn(w, o.imagesDir), stillOptions);
    const std::unique_ptr<video::FrameSource> source = video::openVideo(o.videoPath, w.result.shots.refetch);
    if (!source) fail("\"" + o.videoPath + "\" " + video::kNotAVideo);
    shotscene::AlsoVisit also;
    const video::VideoInfo info = source->info();
    if (thumbnails != nullptr) {
        also.positions = shotscene::reportFramePositions(w.result.shots);
        also.visit = [thumbnails, &info](long long position, const cv::Mat& frame) {
            (*thumbnails)[position] =
                shotscene::makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen, info.displayTurn);
        };
    }
    w.progress.start("stills", shotscene::framesFetchedFor(stills, also));
    std::vector<int> undecodable;
    const std::string problem = shotscene::saveStills(
        *source, stills, w.result.shots, stillOptions, undecodable, [&w] { w.progress.advance(); }, also);
    if (!problem.empty()) fail(w.staged.finalNames(problem));
    for (const shotscene::Still& s : stills)
        w.written.stills += std::count(undecodable.begin(), undecodable.end(), s.frame) == 0;
    if (!undecodable.empty())
        w.warnings.push_back("\"" + o.videoPath + "\": " + std::to_string(undecodable.size()) +
                             " keyframe stills left out, their frames could not be decoded (the "
                             "first is frame " +
                             std::to_string(undecodable.front()) + ")");
}

// One clip per shot or scene, cut by ffmpeg.
void writeClips(Writing& w, const shotscene::Analysis& analysis) {
    if (!shotscene::frameRateKnown(shotscene::frameRateOf(w.result.shots))) {
        w.warnings.push_back("\"" + w.options.videoPath +
                             "\" reports no usable frame rate; the video is not split");
        return;
    }
    shotscene::ChildProcesses children;
    shotscene::SplitOptions splitOptions;
    splitOptions.scenes = w.options.splitScenes;
    splitOptions.streamCopy = w.options.splitCopy;
    splitOptions.children = &children;
    const std::vector<shotscene::SplitClip> clips =
        shotscene::plannedClips(analysis, prefixIn(w, w.options.splitDir), splitOptions);
    const int threads = w.options.threads > 0 ? w.options.threads : shotscene::defaultThreads();
    shotscene::shareThreads(threads, clips.size(), splitOptions);
    w.progress.start("clips", static_cast<long long>(clips.size()));
    const std::string problem =
        shotscene::splitVideo(analysis, clips, splitOptions, [&w] { w.progress.advance(); });
    if (!problem.empty()) fail(w.staged.finalNames(problem));
    w.written.clips = clips.size();
}

// Everything into the private folder: the lists, then the stills (whose
// pass makes the report's thumbnails), the exports and the clips.
void writeStaged(Writing& w) {
    const CliOptions& o = w.options;
    const std::string& base = w.staged.base();
    for (const auto& [list, bytes] : w.result.lists) {
        std::string error;
        if (!shotscene::writeWholeFile(shotscene::outputPath(base, list), bytes, error))
            fail(w.staged.finalNames(error));
        w.written.files.push_back(shotscene::outputPath(w.finalBase, list));
    }
    const shotscene::Analysis analysis{w.result.videoPath,
                                       w.result.shots,
                                       w.result.stageScenes,
                                       &w.result.decisions,
                                       nullptr,
                                       w.result.sceneEvidence.empty() ? nullptr : &w.result.sceneEvidence};
    shotscene::ReportMedia media;
    if (o.report)
        media.videoHref = shotscene::videoAddress(
            o.videoPath, shotscene::outputPath(w.finalBase, shotscene::Output::Report));
    if (o.saveImages)
        writeStills(w, analysis, o.report ? &media.thumbnails : nullptr);
    else if (o.report)
        media.thumbnails = shotscene::reportThumbnails(o.videoPath, w.result.shots, &w.progress);
    const std::string statsPath = o.statsPath.empty() ? shotscene::outputPath(base, shotscene::Output::Stats)
                                                      : w.staged.stage(o.statsPath);
    const std::string problem = shotscene::writeExports(o, base, analysis, media, statsPath, &w.warnings);
    if (!problem.empty()) fail(w.staged.finalNames(problem));
    if (o.splitVideo) writeClips(w, analysis);
}

}  // namespace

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
