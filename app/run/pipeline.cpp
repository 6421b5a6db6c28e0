#include "app/run/pipeline.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "app/outputs/media/split_video.hpp"
#include "app/outputs/media/stills.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/report/thumbnails.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/run/console_out.hpp"
#include "app/run/progress.hpp"
#include "app/safety/child_processes.hpp"
#include "app/safety/exit_status.hpp"
#include "app/safety/output_clashes.hpp"
#include "app/safety/output_dir.hpp"
#include "app/safety/remove_on_interrupt.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/output_names.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "keyframes/histogram_spill.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"

namespace shotscene {
namespace {

// The thread budget of the pass: every core this process may run on (a CPU
// set or taskset limits them, not merely those the machine has). The shot
// stage shares it between the decoder's own threads and its workers.
int defaultThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores);
}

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

// The frames describeFramesAt fetches for these positions: a position asked
// for twice in a row is fetched once, and none below zero.
long long framesToFetch(const std::vector<long long>& positions) {
    long long count = 0;
    long long previous = -1;
    for (long long p : positions) {
        if (p >= 0 && p != previous) ++count;
        previous = p;
    }
    return count;
}

// The 0-based positions of the frames the keyframe numbers name (keyframe
// K is frame K, at position K - 1; the keyframe stage describes position K).
std::set<long long> thumbnailPositions(const shots::ShotRun& run) {
    std::set<long long> positions;
    // Every keyframe: the scenes' five are taken from them.
    for (const shots::ShotRecord& shot : run.shots)
        positions.insert({shot.key1 - 1, shot.key2 - 1, shot.key3 - 1});
    return positions;
}

// Thrown from the shot stage's callback when standard output has failed.
struct ConsoleFailed {};

const char* deviceName(device::DeviceKind kind) {
    switch (kind) {
    case device::DeviceKind::Cpu: return "cpu";
    case device::DeviceKind::Cuda: return "cuda";
    case device::DeviceKind::OpenCL: return "opencl";
    case device::DeviceKind::Auto: break;
    }
    return "auto";
}

// What names the video a run's results are for: its full path with links
// resolved, so that two ways of naming one file agree.
std::string videoIdentity(const std::string& videoPath) {
    char* resolved = realpath(videoPath.c_str(), nullptr);
    if (resolved == nullptr) return videoPath;
    std::string identity = resolved;
    std::free(resolved);
    return identity;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}


using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What the steps of one run share. Members are in the order they must be
// made: the children and the interrupt guard before any other thread.
struct Run {
    Run(const CliOptions& o, std::ostream& output, std::ostream& errors)
        : options(o), out(output), err(errors),
          progress(errors, !o.quiet && isatty(STDERR_FILENO) == 1, STDERR_FILENO) {
        interrupts.stopWithRun(children);
    }

    const CliOptions& options;
    std::ostream& out;
    std::ostream& err;
    // Programs the run starts end with it (ffmpeg cutting clips); they are
    // kept where an interrupt finds them.
    ChildProcesses children;
    // The stages write into a private folder, moved into place only once
    // the whole run has succeeded; an interrupt removes it (the guard
    // outlives the folder, so no signal can leave one behind).
    RemoveOnInterrupt interrupts;
    std::optional<StagedOutputs> staged;
    ProgressBar progress;
    std::string finalBase;  // where the results go
    std::string base;       // where the stages write them (the private folder)
    std::vector<PlannedFile> planned;
    int threads = 1;
    Clock::time_point started = Clock::now();
    double shotSeconds = 0.0;
    long long keyframeFramesFetched = 0;  // decoded again by the keyframe stage

    shots::ShotOptions shotOptions;
    shots::ShotDecisions decisions;
    std::optional<keyframes::HistogramSpill> spill;
    std::optional<shots::ShotRun> shots;
    keyframes::KeyframeHistograms histograms;
    Thumbnails thumbnails;
    // The report's thumbnails come from the stills' pass: every keyframe
    // decoded once.
    bool thumbnailsWithStills = false;
    scenes::SceneRun scenes;
    std::vector<std::string> warnings;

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
    if (!options.outputDir.empty()) {
        const std::string problem = checkOutputDir(options.outputDir);
        if (!problem.empty()) return run.fail(problem);
    }
    if (options.stats && !options.statsPath.empty()) {
        // A statistics file of the user's naming needs a folder it can go in.
        const std::size_t separator = options.statsPath.find_last_of('/');
        const std::string folder = separator == std::string::npos ? "."
                                   : separator == 0 ? "/"
                                                    : options.statsPath.substr(0, separator);
        const std::string problem = checkOutputDir(folder);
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
        std::string problem =
            options.outputDir.empty() ? systemFolderProblem(options.videoPath, run.finalBase) : "";
        if (problem.empty()) problem = outputClashProblem(options.videoPath, run.planned);
        if (problem.empty()) problem = outputNameProblem(run.planned);
        if (!problem.empty()) return run.fail(problem);
        run.interrupts.guard([&run] {
            run.staged.emplace(run.finalBase);
            return run.staged->folder();
        });
        if (!run.staged->ok()) return run.fail(run.staged->error());
    }
    run.base = run.staged ? run.staged->base() : run.finalBase;
    return std::nullopt;
}

// The shot stage: one pass over the video.
std::optional<int> findShots(Run& run) {
    const CliOptions& options = run.options;
    shots::ShotOptions& shotOptions = run.shotOptions;
    shotOptions.device = options.device;
    shotOptions.method = options.method;
    // Developers measure each piece of extended evidence by leaving it out:
    // SHOTSCENE_EXTENDED_OFF=flash,cuts,stride,dips (see README).
    if (const char* off = std::getenv("SHOTSCENE_EXTENDED_OFF")) {
        std::string names = off;
        for (std::size_t at = 0; at <= names.size();) {
            const std::size_t comma = std::min(names.find(',', at), names.size());
            if (comma > at) shotOptions.extendedOff.push_back(names.substr(at, comma - at));
            at = comma + 1;
        }
    }
    shotOptions.outputBase = run.base;
    shotOptions.threads = run.threads;
    if (options.stats || options.report) shotOptions.decisions = &run.decisions;
    // The keyframe histograms of every frame are taken during the shot
    // stage's pass, so the keyframe stage needs no second decode; reading
    // the video again gives the same histograms. The report's keyframe
    // pictures then come from the stills' pass when there is one, else from
    // the keyframe stage's reading.
    if (!options.report || options.saveImages) {
        run.spill.emplace();
        if (!run.spill->ok()) run.spill.reset();
    }
    ProgressBar& progress = run.progress;
    std::optional<keyframes::HistogramSpill>& spill = run.spill;
    if (spill || progress.enabled())
        shotOptions.perFrame = [&spill, &progress](long long index, const cv::Mat& frame) {
            if (spill) spill->store(index, frame);
            progress.advance();
        };
    shotOptions.onOpened = [&run](const video::VideoInfo& info) {
        // Its first line has just been written: a console that cannot take
        // it stops the stage before the pass.
        if (!consoleProblem(run.out).empty()) throw ConsoleFailed();
        // Told again when a damaged stream is read once more: its histograms
        // start afresh, so that a frame the new reading does not deliver
        // keeps none from the first.
        if (run.spill) {
            run.spill.emplace();
            if (!run.spill->ok()) run.spill.reset();
        }
        // What the reader claims the video holds; 0 when it does not say.
        const double count = info.frameCount;
        run.progress.start("shots", std::isfinite(count) && count > 0.0 ? std::llround(count) : 0);
    };
    shotOptions.onVerifying = [&progress] { progress.phase("checking gradual transitions"); };
    try {
        run.shots = shots::segmentShots(options.videoPath, shotOptions, run.out);
    } catch (const ConsoleFailed&) {
        progress.finish();
        run.consoleFailed();
        return kExitFailed;
    }
    progress.finish();
    const shots::ShotRun& shotRun = *run.shots;
    if (shotRun.status == shots::kNoDevice) {
        // The stage's console line, and the one line on standard error.
        return run.fail(device::missingDeviceMessage(options.device) + " for --device " +
                        deviceName(options.device) + "; --device cpu runs on the processor");
    }
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing video.
        if (!shotRun.error.empty()) return run.fail(shotRun.error);
        return kExitFailed;
    }
    for (const std::string& w : shotRun.warnings)
        run.err << "shotscene: warning: " << run.finalNames(w) << std::endl;
    run.shotSeconds = since(run.started);
    run.out << "Scene segmentation analysis..." << std::endl;
    if (run.consoleFailed()) return kExitFailed;
    return std::nullopt;
}

// The keyframes' histograms: from the pass's spill, or read again.
std::optional<int> describeKeyframes(Run& run) {
    const CliOptions& options = run.options;
    const shots::ShotRun& shotRun = *run.shots;
    ProgressBar& progress = run.progress;
    const std::string shotListPath = outputPath(run.base, Output::ShotList);
    // A spill that failed to write (a full disk) is not trusted: the
    // keyframe stage then reads the video again.
    if (run.spill && run.spill->ok()) {
        progress.phase("keyframes");
        run.histograms = keyframes::describeKeyframesFrom(
            shotListPath,
            [&run](const std::vector<long long>& positions) { return run.spill->lookup(positions); });
        progress.finish();
        run.thumbnailsWithStills = options.report;
        return std::nullopt;
    }
    // The pass's index of frame positions lets this reader seek at once.
    const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath, shotRun.refetch);
    const std::set<long long> wanted =
        options.report ? thumbnailPositions(shotRun) : std::set<long long>{};
    const video::VideoInfo info = source ? source->info() : video::VideoInfo{};
    const keyframes::FrameVisitor onFrame = [&](long long position, const cv::Mat& frame) {
        progress.advance();
        if (wanted.count(position) != 0)
            run.thumbnails[position + 1] =
                makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen, info.displayTurn);
    };
    run.histograms = keyframes::describeKeyframesFrom(
        shotListPath, [&](const std::vector<long long>& positions) {
            if (!source) return keyframes::KeyframeHistograms(positions.size());
            run.keyframeFramesFetched += framesToFetch(positions);
            progress.start("keyframes", framesToFetch(positions));
            keyframes::KeyframeHistograms found =
                keyframes::describeFramesAt(*source, positions, onFrame, wanted);
            progress.finish();
            return found;
        });
    return std::nullopt;
}

// The scene stage, and the timings of the analysis.
std::optional<int> findScenes(Run& run) {
    const shots::ShotRun& shotRun = *run.shots;
    const double keyframeSeconds = since(run.started) - run.shotSeconds;
    const auto scenesStarted = Clock::now();
    run.scenes = scenes::segmentScenesAt(run.base, run.histograms, shotRun.frameCount, shotRun.timing);
    const double sceneSeconds = since(scenesStarted);
    if (run.options.timings) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "timings: frames %d, pass %.3f s, verification %.3f s (%d end frames "
                      "fetched), shots %.3f s, keyframes %.3f s, scenes %.3f s, total %.3f s, "
                      "cpu %.3f s, peak memory %ld KB, keyframe frames fetched %lld",
                      shotRun.frameCount, shotRun.passSeconds, shotRun.verifySeconds,
                      shotRun.endFramesFetched, run.shotSeconds, keyframeSeconds, sceneSeconds,
                      since(run.started), processorSeconds(), peakResidentKilobytes(),
                      run.keyframeFramesFetched);
        run.err << line << std::endl;
    }
    if (!run.scenes.ok) return run.fail(run.scenes.error);
    if (!run.scenes.warning.empty())
        run.err << "shotscene: warning: " << run.finalNames(run.scenes.warning) << std::endl;
    return std::nullopt;
}

// Stills and clips go into the private folder like every output; a folder
// of their own gets a staged folder of its own. "" when that cannot be made.
std::string prefixIn(Run& run, const std::string& dir) {
    if (dir.empty() || !run.staged) return run.base;
    const std::string folder = run.staged->folderFor(dir);
    if (folder.empty()) return "";
    return folder + "/" + fileNameOf(run.finalBase);
}

// The keyframe stills, read from the video in one forward pass of their
// own, which also makes the report's thumbnails when they are wanted.
std::string saveKeyframeStills(Run& run, const Analysis& analysis, const std::string& prefix) {
    const CliOptions& options = run.options;
    StillOptions stillOptions;
    stillOptions.set = options.imagesOfScenes ? StillSet::Scenes : StillSet::Shots;
    stillOptions.extension = options.imageFormat;
    stillOptions.width = options.imageWidth;
    const std::vector<Still> stills = plannedStills(analysis, prefix, stillOptions);
    const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath, run.shots->refetch);
    if (!source) return "\"" + options.videoPath + "\" " + video::kNotAVideo;
    AlsoVisit also;
    const video::VideoInfo info = source->info();
    if (run.thumbnailsWithStills) {
        also.positions = thumbnailPositions(*run.shots);
        also.visit = [&run, &info](long long position, const cv::Mat& frame) {
            run.thumbnails[position + 1] =
                makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen, info.displayTurn);
        };
    }
    const long long fetched = framesFetchedFor(stills, also);
    run.progress.start("stills", fetched);
    std::vector<int> undecodable;
    const std::string problem = saveStills(*source, stills, analysis.shots, stillOptions, undecodable,
                                           [&run] { run.progress.advance(); }, also);
    run.progress.finish();
    if (run.options.timings)
        run.err << "timings: stills, frames fetched " << fetched << std::endl;
    if (!undecodable.empty())
        run.warnings.push_back("\"" + options.videoPath + "\": " + std::to_string(undecodable.size()) +
                               " keyframe stills left out, their frames could not be decoded (the "
                               "first is frame " + std::to_string(undecodable.front()) + ")");
    return problem;
}

// One video file per shot or scene, cut by ffmpeg.
std::string splitIntoClips(Run& run, const Analysis& analysis, const std::string& prefix) {
    if (!frameRateKnown(frameRateOf(analysis.shots))) {
        run.warnings.push_back("\"" + run.options.videoPath +
                               "\" reports no usable frame rate; the video is not split");
        return "";
    }
    SplitOptions splitOptions;
    splitOptions.scenes = run.options.splitScenes;
    splitOptions.streamCopy = run.options.splitCopy;
    splitOptions.children = &run.children;
    const std::vector<SplitClip> clips = plannedClips(analysis, prefix, splitOptions);
    shareThreads(run.threads, clips.size(), splitOptions);
    run.progress.start("clips", static_cast<long long>(clips.size()));
    const std::string problem =
        splitVideo(analysis, clips, splitOptions, [&run] { run.progress.advance(); });
    run.progress.finish();
    return problem;
}

// Every output the options ask for beside the lists, by the output table.
std::optional<int> writeOutputs(Run& run) {
    const CliOptions& options = run.options;
    const Analysis analysis{options.videoPath, *run.shots, run.scenes.scenes,
                            run.shotOptions.decisions};
    std::string statsPath = outputPath(run.base, Output::Stats);
    if (!options.statsPath.empty())
        statsPath = run.staged ? run.staged->stage(options.statsPath) : options.statsPath;
    std::string problem;
    // The stills first: their pass makes the report's thumbnails too.
    if (options.saveImages) {
        const std::string prefix = prefixIn(run, options.imagesDir);
        problem = prefix.empty() ? run.staged->error() : saveKeyframeStills(run, analysis, prefix);
    }
    if (problem.empty())
        problem = writeExports(options, run.base, analysis, run.thumbnails, statsPath, &run.warnings);
    if (problem.empty() && options.splitVideo) {
        const std::string prefix = prefixIn(run, options.splitDir);
        problem = prefix.empty() ? run.staged->error() : splitIntoClips(run, analysis, prefix);
    }
    for (const std::string& w : run.warnings)
        run.err << "shotscene: warning: " << run.finalNames(w) << std::endl;
    if (!problem.empty()) return run.fail(problem);
    return std::nullopt;
}

// Every file moved into place at once, and the last line.
std::optional<int> commit(Run& run) {
    if (run.staged) {
        const std::string problem = run.staged->commit(videoIdentity(run.options.videoPath));
        if (!problem.empty()) return run.fail(problem);
        if (!run.staged->replacedVideo().empty())
            run.err << "shotscene: warning: the results replaced were written for another video, \""
                    << run.staged->replacedVideo() << "\", whose name also gives \"" << run.finalBase
                    << "\" (--output-dir keeps the results of both)" << std::endl;
    }
    run.out << "Completed!" << std::endl;
    // The results are in place; only the console failed.
    const std::string console = consoleProblem(run.out);
    if (!console.empty()) return run.fail(console);
    return kExitDone;
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    Run run(options, out, err);
    for (const Step step : {prepare, findShots, describeKeyframes, findScenes, writeOutputs, commit})
        if (const std::optional<int> status = step(run)) return *status;
    return kExitDone;
}

}  // namespace shotscene
