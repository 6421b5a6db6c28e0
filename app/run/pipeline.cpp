#include "app/run/pipeline.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>

#include "app/outputs/analysis.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/run/analyse_video.hpp"
#include "app/run/console_out.hpp"
#include "app/run/list_files.hpp"
#include "app/run/progress.hpp"
#include "app/safety/child_processes.hpp"
#include "app/safety/exit_status.hpp"
#include "app/safety/output_clashes.hpp"
#include "app/safety/output_dir.hpp"
#include "app/safety/remove_on_interrupt.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/base_name.hpp"
#include "common/output_names.hpp"
#include "common/subtitles.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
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

// What a unit of a later stage takes, in frames of the pass, for the run's
// time left before that stage has a rate of its own: a frame fetched alone
// is a seek and the decoding from the key frame before it; a clip is its
// frames encoded again (or copied).
constexpr double kFetchWeight = 4.0;
constexpr double kEncodeWeightPerFrame = 1.0;
constexpr double kCopyWeightPerFrame = 0.05;

// The stages the progress line counts, in the order they run.
std::vector<ProgressStage> progressStages(const CliOptions& options) {
    std::vector<ProgressStage> stages = {{"shots", "frames", 0, 1.0},
                                         {"keyframes", "frames", 0, kFetchWeight}};
    // With stills, the report's thumbnails come from the stills' pass.
    if (outputWanted(options, Output::Report) && !options.saveImages)
        stages.push_back({"thumbnails", "frames", 0, kFetchWeight});
    if (options.saveImages) stages.push_back({"stills", "stills", 0, kFetchWeight});
    if (options.splitVideo) stages.push_back({"clips", "clips", 0, 1.0});
    return stages;
}

// A shot every four seconds at 25 frames a second, for the time left before
// the shots are known.
constexpr long long kFramesPerShotGuess = 100;

// What the stages after the shot stage will take for `shots` shots of
// `frames` frames: keyframes fetched (none when the pass kept their
// histograms), three thumbnails or stills a shot, a clip a shot.
void expectLaterStages(ProgressBar& progress, const CliOptions& options, long long frames,
                       long long shots, bool histogramsKept) {
    progress.expect("keyframes", histogramsKept ? 0 : 3 * shots);
    progress.expect("thumbnails", 3 * shots);
    progress.expect("stills", 3 * shots);
    progress.expect("clips", shots,
                    static_cast<double>(frames) / static_cast<double>(std::max(1LL, shots)) *
                        (options.splitCopy ? kCopyWeightPerFrame : kEncodeWeightPerFrame));
}

std::string plural(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The line a terminal gets at the end of a run: what was found, and the
// files written where they are ("in out/" when not beside the video), as
// the output table planned them; the statistics, whose name the user may
// give, close the list of single files.
std::string summaryLine(const CliOptions& options, const StageResults& analysis,
                        const std::vector<PlannedFile>& planned, const std::string& finalBase,
                        std::size_t stills, std::size_t clips) {
    const std::vector<ShotStart> starts = shotStarts(analysis.shots);
    const auto cuts = std::count(starts.begin(), starts.end(), ShotStart::Cut);
    const auto graduals = std::count(starts.begin(), starts.end(), ShotStart::Gradual);
    const bool rate = frameRateKnown(frameRateOf(analysis.shots));
    std::string written;
    auto add = [&written](const std::string& text) { written += (written.empty() ? "" : ", ") + text; };
    const PlannedFile* stats = nullptr;
    for (const PlannedFile& f : planned) {
        const OutputName& name = outputName(f.output);
        if (f.output == Output::Stats) stats = &f;
        if (name.form != NameForm::Suffix || f.output == Output::Stats) continue;
        const bool subtitles = f.output == Output::ShotSubtitles || f.output == Output::SceneSubtitles;
        if (name.needsFrameRate && !(subtitles ? frameRateUsable(analysis.shots.frameRate) : rate)) continue;
        add(fileNameOf(f.path));
    }
    if (stats != nullptr) add(stats->named ? stats->path : fileNameOf(stats->path));
    if (stills > 0) add(plural(stills, "still") + (options.imagesDir.empty() ? "" : " in " + options.imagesDir));
    if (clips > 0) add(plural(clips, "clip") + (options.splitDir.empty() ? "" : " in " + options.splitDir));
    const std::size_t separator = finalBase.find_last_of('/');
    const std::string folder = separator == std::string::npos ? "" : finalBase.substr(0, separator + 1);
    return fileNameOf(analysis.videoPath) + ": " + plural(analysis.shots.shots.size(), "shot") + " (" +
           plural(static_cast<std::size_t>(cuts), "cut") + ", " + std::to_string(graduals) + " gradual), " +
           plural(analysis.scenes.size(), "scene") + "; wrote " + written +
           (folder.empty() ? "" : " in " + folder);
}

// Thrown from the shot stage's callback when standard output has failed.
struct ConsoleFailed {};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What the steps of one run share. Members are in the order they must be
// made: the children and the interrupt guard before any other thread.
struct Run {
    Run(const CliOptions& o, std::ostream& output, std::ostream& errors)
        : options(o), out(output), err(errors),
          onTerminal(!o.quiet && isatty(STDERR_FILENO) == 1),
          progress(errors, onTerminal, STDERR_FILENO) {
        interrupts.stopWithRun(children);
        if (onTerminal) interrupts.announceTo(STDERR_FILENO);
        progress.plan(progressStages(o));
    }

    const CliOptions& options;
    std::ostream& out;
    std::ostream& err;
    // A person at a terminal sees the progress and the end-of-run summary;
    // scripts reading the output see the three lines alone.
    bool onTerminal;
    // Programs the run starts end with it (ffmpeg cutting clips); they are
    // kept where an interrupt finds them.
    ChildProcesses children;
    // A missing output folder is made once the video is known to be there,
    // and removed again if the run fails (after the private folder in it).
    MadeFolders madeFolders;
    // The stages write into a private folder, moved into place only once
    // the whole run has succeeded; an interrupt removes it (the guard
    // outlives the folder, so no signal can leave one behind).
    RemoveOnInterrupt interrupts;
    std::optional<StagedOutputs> staged;
    // The four lists, created in the private folder before the analysis.
    std::optional<ListFiles> lists;
    ProgressBar progress;
    std::string finalBase;  // where the results go
    std::string base;       // where the stages write them (the private folder)
    std::vector<PlannedFile> planned;
    int threads = 1;
    Clock::time_point started = Clock::now();

    // The shot, keyframe and scene stages' results.
    AnalysisRun analysed;
    std::size_t stillsWritten = 0;
    std::size_t clipsWritten = 0;

    // A message with the private folder's names put back to the final ones.
    std::string finalNames(const std::string& message) const {
        return staged ? staged->finalNames(message) : message;
    }
    // Says `problem` once, on standard error; the run then fails.
    std::optional<int> fail(const std::string& problem) {
        err << "shotscene: " << finalNames(problem) << std::endl;
        return kExitFailed;
    }
    // Standard output that fails (a closed pipe, a full disk) ends the run:
    // said once, and no earlier result is replaced.
    bool consoleFailed() {
        const std::string problem = consoleProblem(out);
        if (problem.empty()) return false;
        err << "shotscene: " << problem << ": the run stops, no earlier result is replaced"
            << std::endl;
        return true;
    }
};

// A step returns the exit status when the run ends there.
using Step = std::optional<int> (*)(Run& run);

// Everything that can be checked before the analysis: the folders, every
// name the run will write, and no file that must not be replaced; then the
// private folder.
std::optional<int> prepare(Run& run) {
    const CliOptions& options = run.options;
    // A missing video is reported as such (by the shot stage), and no
    // folder is made for it.
    const bool videoThere = video::fileProblem(options.videoPath).empty();
    struct stat folderInfo {};
    const bool folderMissing = !options.outputDir.empty() &&
                               stat(options.outputDir.c_str(), &folderInfo) != 0 && errno == ENOENT;
    if (!options.outputDir.empty() && (videoThere || !folderMissing)) {
        std::string problem = videoThere ? run.madeFolders.make(options.outputDir) : "";
        run.interrupts.removeEmptyFolders(run.madeFolders.folders());
        if (problem.empty()) problem = checkOutputDir(options.outputDir);
        if (!problem.empty()) return run.fail(problem);
    }
    if (options.stats && !options.statsPath.empty()) {
        // A statistics file of the user's naming needs a folder it can go in.
        const std::string problem = checkOutputDir(folderOf(options.statsPath));
        if (!problem.empty()) return run.fail("--stats " + options.statsPath + ": " + problem);
    }
    // Folders given to options are made at the end of the run: they must be
    // usable now, before the analysis.
    const struct {
        bool wanted;
        const std::string& dir;
        const char* option;
    } optionFolders[] = {{options.saveImages, options.imagesDir, "--save-images"},
                         {options.splitVideo, options.splitDir, "--split-video"}};
    for (const auto& f : optionFolders) {
        if (!f.wanted || f.dir.empty()) continue;
        const std::string problem = checkFolderToMake(f.dir);
        if (!problem.empty()) return run.fail(std::string(f.option) + "=" + f.dir + ": " + problem);
    }
    run.finalBase = outputBase(options.videoPath, options.outputDir);
    run.planned = plannedFiles(options, run.finalBase);
    run.threads = options.threads > 0 ? options.threads : defaultThreads();
    // A video that is not even a readable file is reported by the shot
    // stage before anything is made.
    if (video::fileProblem(options.videoPath).empty()) {
        const std::string problem =
            plannedFilesProblem(options.videoPath, options.outputDir, run.finalBase, run.planned);
        if (!problem.empty()) return run.fail(problem);
        run.interrupts.guard([&run] {
            run.staged.emplace(run.finalBase);
            return run.staged->folder();
        });
        if (!run.staged->ok()) return run.fail(run.staged->error());
        run.lists.emplace(run.staged->base());
        if (!run.lists->error().empty()) return run.fail(run.lists->error());
    }
    run.base = run.staged ? run.staged->base() : run.finalBase;
    return std::nullopt;
}

// The shot, keyframe and scene stages, as the Python module runs them too;
// then the timings of the analysis.
std::optional<int> analyse(Run& run) {
    const CliOptions& options = run.options;
    AnalysisSettings settings;
    settings.videoPath = options.videoPath;
    settings.method = options.method;
    settings.sceneMethod = options.sceneMethod;
    settings.device = options.device;
    settings.threads = run.threads;
    settings.recordDecisions = decisionsWanted(options);
    AnalysisHooks hooks{run.out, run.progress, {}, {}};
    // Its first line has just been written: a console that cannot take it
    // stops the stage before the pass.
    hooks.onOpened = [&run](const video::VideoInfo& info) {
        if (!consoleProblem(run.out).empty()) throw ConsoleFailed();
        // Until the shots are known, a shot every few seconds.
        const double count = info.frameCount;
        const long long frames = std::isfinite(count) && count > 0.0 ? std::llround(count) : 0;
        expectLaterStages(run.progress, run.options, frames, std::max(1LL, frames / kFramesPerShotGuess),
                          true);
    };
    hooks.afterShots = [&run](const shots::ShotRun& shotRun) {
        const StageLists shotStage = shotLists(run.options.videoPath, shotRun, run.base);
        const std::string problem = run.lists ? run.lists->write(shotStage) : "";
        if (!problem.empty()) {
            run.fail(problem);
            return false;
        }
        if (!shotStage.warning.empty())
            run.err << "shotscene: warning: " << run.finalNames(shotStage.warning) << std::endl;
        for (const std::string& w : shotRun.warnings)
            run.err << "shotscene: warning: " << run.finalNames(w) << std::endl;
        // What the later stages will take, now that the shots are known.
        expectLaterStages(run.progress, run.options, shotRun.frameCount,
                          static_cast<long long>(shotRun.shots.size()), true);
        run.out << "Scene segmentation analysis..." << std::endl;
        return !run.consoleFailed();
    };
    try {
        run.analysed = analyseVideo(settings, hooks);
    } catch (const ConsoleFailed&) {
        run.progress.finish();
        run.consoleFailed();
        return kExitFailed;
    }
    const AnalysisRun& analysed = run.analysed;
    const shots::ShotRun& shotRun = analysed.shots;
    // The stage's console line, and the one line on standard error.
    if (shotRun.status == shots::kNoDevice) return run.fail(missingDeviceProblem(options.device));
    if (shotRun.status != shots::kShotsFound) {
        // The stage has printed its own line for a missing video.
        if (!shotRun.error.empty()) return run.fail(shotRun.error);
        return kExitFailed;
    }
    if (analysed.stopped) return kExitFailed;
    if (options.timings) {
        const shots::ShotDiagnostics& shots = shotRun.diagnostics;
        char line[512];
        std::snprintf(line, sizeof line,
                      "timings: frames %d, pass %.3f s, verification %.3f s (%d end frames "
                      "fetched), shots %.3f s, keyframes %.3f s, scenes %.3f s, total %.3f s, "
                      "cpu %.3f s, decoder threads %d, workers %d, comparing threads %d, "
                      "decode ms %.3f, describe ms %.3f, peak memory %ld KB, keyframe frames fetched %lld",
                      shotRun.frameCount, shots.passSeconds, shots.verifySeconds, shots.endFramesFetched,
                      analysed.shotSeconds, analysed.keyframeSeconds, analysed.sceneSeconds,
                      since(run.started), processorSeconds(), shots.passThreads.decoder,
                      shots.passThreads.workers, shots.passThreads.compare, 1000.0 * shots.frameCosts.decode,
                      1000.0 * shots.frameCosts.rest, peakResidentKilobytes(),
                      analysed.keyframeFramesFetched);
        run.err << line << std::endl;
    }
    const StageLists sceneStage = sceneLists(analysed.scenes.scenes, shotRun.timing, run.base);
    const std::string problem = run.lists ? run.lists->write(sceneStage) : "";
    if (!problem.empty()) return run.fail(problem);
    if (!sceneStage.warning.empty())
        run.err << "shotscene: warning: " << run.finalNames(sceneStage.warning) << std::endl;
    return std::nullopt;
}

// Every output the options ask for beside the lists, by the output table.
std::optional<int> writeOutputs(Run& run) {
    const CliOptions& options = run.options;
    const AnalysisRun& analysed = run.analysed;
    const StageResults results{options.videoPath,
                               analysed.shots,
                               analysed.scenes.scenes,
                               decisionsWanted(options) ? &analysed.decisions : nullptr,
                               nullptr,
                               analysed.scenes.evidence.empty() ? nullptr : &analysed.scenes.evidence};
    const OutputsJob job{options,      results,       run.staged ? &*run.staged : nullptr,
                         run.base,     run.finalBase, run.progress,
                         run.children, run.threads,   options.timings ? &run.err : nullptr};
    OutputsWritten written;
    const std::string problem = shotscene::writeOutputs(job, written);
    run.stillsWritten = written.stills;
    run.clipsWritten = written.clips;
    for (const std::string& w : written.warnings)
        run.err << "shotscene: warning: " << run.finalNames(w) << std::endl;
    if (!problem.empty()) return run.fail(problem);
    return std::nullopt;
}

// Every file moved into place at once, and the last line.
std::optional<int> commit(Run& run) {
    if (run.staged) {
        const std::string problem = run.staged->commit(videoIdentity(run.options.videoPath));
        if (!problem.empty()) return run.fail(problem);
        // With an output folder in use, another one for one of the videos.
        const std::string warning = run.staged->replacedVideoWarning(
            run.options.outputDir.empty() ? "--output-dir keeps the results of both"
                                          : "another --output-dir for one of them keeps the results of both");
        if (!warning.empty()) run.err << "shotscene: warning: " << warning << std::endl;
    }
    run.madeFolders.keep();
    run.out << "Completed!" << std::endl;
    // The results are in place; only the console failed.
    const std::string console = consoleProblem(run.out);
    if (!console.empty()) return run.fail(console);
    if (run.onTerminal) {
        const AnalysisRun& analysed = run.analysed;
        const StageResults analysis{run.options.videoPath, analysed.shots, analysed.scenes.scenes,
                                    &analysed.decisions};
        run.err << summaryLine(run.options, analysis, run.planned, run.finalBase, run.stillsWritten,
                               run.clipsWritten)
                << std::endl;
    }
    return kExitDone;
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    Run run(options, out, err);
    for (const Step step : {prepare, analyse, writeOutputs, commit})
        if (const std::optional<int> status = step(run)) return *status;
    return kExitDone;
}

}  // namespace shotscene
