#include "app/run/pipeline.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <set>

#include "app/run/analyse_video.hpp"
#include "app/run/console_out.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/outputs/media/split_video.hpp"
#include "app/outputs/media/stills.hpp"
#include "app/safety/output_dir.hpp"
#include "app/run/progress.hpp"
#include "app/safety/exit_status.hpp"
#include "app/safety/remove_on_interrupt.hpp"
#include "app/safety/staged_outputs.hpp"
#include "app/outputs/report/thumbnails.hpp"
#include "common/output_names.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"

namespace shotscene {
namespace {

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
}

// Processor time of all the process's threads so far, user and system.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Thrown from the shot stage's callback when standard output has failed.
struct ConsoleFailed {};

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The keyframe stills, named `prefix` + "-shot-...", read from the video in
// one forward pass of their own.
std::string saveKeyframeStills(const CliOptions& options, const Analysis& analysis,
                               const std::string& prefix, Progress& progress,
                               std::vector<std::string>& warnings) {
    StillOptions stillOptions;
    stillOptions.set = options.imagesOfScenes ? StillSet::Scenes : StillSet::Shots;
    stillOptions.extension = options.imageFormat;
    stillOptions.width = options.imageWidth;
    const std::vector<Still> stills = plannedStills(analysis, prefix, stillOptions);
    const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath);
    if (!source) return "\"" + options.videoPath + "\" " + video::kNotAVideo;
    std::set<int> frames;
    for (const Still& s : stills) frames.insert(s.frame);
    progress.start("stills", static_cast<long long>(frames.size()));
    std::vector<int> undecodable;
    const std::string problem = saveStills(*source, stills, analysis.shots, stillOptions, undecodable,
                                           [&progress] { progress.advance(); });
    progress.finish();
    if (!undecodable.empty())
        warnings.push_back("\"" + options.videoPath + "\": " + std::to_string(undecodable.size()) +
                           " keyframe stills left out, their frames could not be decoded (the first "
                           "is frame " + std::to_string(undecodable.front()) + ")");
    return problem;
}

// One video file per shot or scene, cut by ffmpeg.
std::string splitIntoClips(const CliOptions& options, const Analysis& analysis,
                           const std::string& prefix, Progress& progress,
                           std::vector<std::string>& warnings) {
    if (!frameRateKnown(frameRateOf(analysis.shots))) {
        warnings.push_back("\"" + options.videoPath +
                           "\" reports no usable frame rate; the video is not split");
        return "";
    }
    SplitOptions splitOptions;
    splitOptions.scenes = options.splitScenes;
    splitOptions.streamCopy = options.splitCopy;
    const std::vector<SplitClip> clips = plannedClips(analysis, prefix, splitOptions);
    progress.start("clips", static_cast<long long>(clips.size()));
    const std::string problem =
        splitVideo(analysis, clips, splitOptions, [&progress] { progress.advance(); });
    progress.finish();
    return problem;
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.outputDir.empty()) {
        const std::string problem = checkOutputDir(options.outputDir);
        if (!problem.empty()) {
            err << "shotscene: " << problem << std::endl;
            return kExitFailed;
        }
    }
    if (options.stats && !options.statsPath.empty()) {
        // A statistics file of the user's naming needs a folder it can go in.
        const std::size_t separator = options.statsPath.find_last_of('/');
        const std::string folder = separator == std::string::npos ? "."
                                   : separator == 0 ? "/"
                                                    : options.statsPath.substr(0, separator);
        const std::string problem = checkOutputDir(folder);
        if (!problem.empty()) {
            err << "shotscene: --stats " << options.statsPath << ": " << problem << std::endl;
            return kExitFailed;
        }
    }
    const std::string finalBase = outputBase(options.videoPath, options.outputDir);
    // The stages write into a private folder, moved into place only once the
    // whole run has succeeded; an interrupt removes it (the guard outlives the
    // folder, so no signal can leave one behind). A video that is not even a
    // readable file is reported by the shot stage before anything is made.
    RemoveOnInterrupt interrupts;
    std::optional<StagedOutputs> staged;
    if (video::fileProblem(options.videoPath).empty()) {
        std::string problem =
            options.outputDir.empty() ? systemFolderProblem(options.videoPath, finalBase) : "";
        if (problem.empty())
            problem = outputNameProblem(finalBase,
                                        outputSuffixes(options.json, options.csv, options.report));
        if (!problem.empty()) {
            err << "shotscene: " << problem << std::endl;
            return kExitFailed;
        }
        interrupts.guard([&] {
            staged.emplace(finalBase);
            return staged->folder();
        });
        if (!staged->ok()) {
            err << "shotscene: " << staged->error() << std::endl;
            return kExitFailed;
        }
    }
    const std::string base = staged ? staged->base() : finalBase;
    auto report = [&](const std::string& message) {
        return staged ? staged->finalNames(message) : message;
    };
    // Standard output that fails (a closed pipe, a full disk) ends the run:
    // said once, and no earlier result is replaced.
    auto consoleFailed = [&] {
        const std::string problem = consoleProblem(out);
        if (problem.empty()) return false;
        err << "shotscene: " << problem << ": the run stops, no earlier result is replaced"
            << std::endl;
        return true;
    };
    ProgressBar progress(err, !options.quiet && isatty(STDERR_FILENO) == 1, STDERR_FILENO);

    AnalysisSettings settings;
    settings.videoPath = options.videoPath;
    settings.base = base;
    settings.method = options.method;
    settings.device = options.device;
    settings.threads = options.threads;
    settings.recordDecisions = options.stats || options.report;
    settings.thumbnails = options.report;
    AnalysisHooks hooks{out, progress, {}, {}};
    // Its first line has just been written: a console that cannot take it
    // stops the stage before the pass.
    hooks.onOpened = [&] {
        if (!consoleProblem(out).empty()) throw ConsoleFailed();
    };
    hooks.afterShots = [&](const shots::ShotRun& shotRun) {
        for (const std::string& w : shotRun.warnings)
            err << "shotscene: warning: " << report(w) << std::endl;
        out << "Scene segmentation analysis..." << std::endl;
        return !consoleFailed();
    };
    const auto started = std::chrono::steady_clock::now();
    std::optional<AnalysisRun> analysed;
    try {
        analysed = analyseVideo(settings, hooks);
    } catch (const ConsoleFailed&) {
        progress.finish();
        consoleFailed();
        return kExitFailed;
    }
    const AnalysisRun& run = *analysed;
    const shots::ShotRun& shotRun = run.shots;
    if (shotRun.status == shots::kNoDevice) {
        // The stage's console line, and the one line on standard error.
        err << "shotscene: " << missingDeviceProblem(options.device) << std::endl;
        return kExitFailed;
    }
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing video.
        if (!shotRun.error.empty()) err << "shotscene: " << report(shotRun.error) << std::endl;
        return kExitFailed;
    }
    if (run.stopped) return kExitFailed;
    const scenes::SceneRun& sceneRun = run.scenes;
    const Thumbnails& thumbnails = run.thumbnails;
    if (options.timings) {
        const double total =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char line[256];
        std::snprintf(line, sizeof line,
                      "timings: frames %d, pass %.3f s, verification %.3f s (%d end frames "
                      "fetched), shots %.3f s, keyframes %.3f s, scenes %.3f s, total %.3f s, "
                      "cpu %.3f s, peak memory %ld KB",
                      shotRun.frameCount, shotRun.passSeconds, shotRun.verifySeconds,
                      shotRun.endFramesFetched, run.shotSeconds, run.keyframeSeconds,
                      run.sceneSeconds, total, processorSeconds(), peakResidentKilobytes());
        err << line << std::endl;
    }
    if (!sceneRun.ok) {
        err << "shotscene: " << report(sceneRun.error) << std::endl;
        return kExitFailed;
    }
    if (!sceneRun.warning.empty())
        err << "shotscene: warning: " << report(sceneRun.warning) << std::endl;

    const Analysis analysis{options.videoPath, shotRun, sceneRun.scenes,
                            settings.recordDecisions ? &run.decisions : nullptr};
    std::string statsPath = outputPath(base, Output::Stats);
    if (!options.statsPath.empty())
        statsPath = staged ? staged->stage(options.statsPath) : options.statsPath;
    std::vector<std::string> exportWarnings;
    std::string problem = writeExports(options, base, analysis, thumbnails, statsPath, &exportWarnings);
    // Stills and clips go into the private folder like every output; a
    // folder of their own gets a staged folder of its own.
    auto prefixIn = [&](const std::string& dir) {
        if (dir.empty() || !staged) return base;
        const std::string folder = staged->folderFor(dir);
        if (folder.empty()) problem = staged->error();
        return folder + "/" + fileNameOf(finalBase);
    };
    if (problem.empty() && options.saveImages) {
        const std::string prefix = prefixIn(options.imagesDir);
        if (problem.empty()) problem = saveKeyframeStills(options, analysis, prefix, progress, exportWarnings);
    }
    if (problem.empty() && options.splitVideo) {
        const std::string prefix = prefixIn(options.splitDir);
        if (problem.empty()) problem = splitIntoClips(options, analysis, prefix, progress, exportWarnings);
    }
    for (const std::string& w : exportWarnings)
        err << "shotscene: warning: " << report(w) << std::endl;
    if (problem.empty() && staged) problem = staged->commit(videoIdentity(options.videoPath));
    if (!problem.empty()) {
        err << "shotscene: " << report(problem) << std::endl;
        return kExitFailed;
    }
    if (staged && !staged->replacedVideoWarning().empty())
        err << "shotscene: warning: " << staged->replacedVideoWarning() << std::endl;
    out << "Completed!" << std::endl;
    // The results are in place; only the console failed.
    const std::string console = consoleProblem(out);
    if (!console.empty()) {
        err << "shotscene: " << console << std::endl;
        return kExitFailed;
    }
    return kExitDone;
}

}  // namespace shotscene
