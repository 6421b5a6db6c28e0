#include "app/run/pipeline.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "app/run/console_out.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/outputs/media/split_video.hpp"
#include "app/outputs/media/stills.hpp"
#include "app/safety/output_dir.hpp"
#include "app/run/progress.hpp"
#include "app/safety/exit_status.hpp"
#include "app/safety/remove_on_interrupt.hpp"
#include "app/safety/staged_outputs.hpp"
#include "app/outputs/analysis.hpp"
#include "app/outputs/report/report.hpp"
#include "app/outputs/report/thumbnails.hpp"
#include "common/output_names.hpp"
#include "common/subtitles.hpp"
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
    if (options.report) stages.push_back({"thumbnails", "frames", 0, kFetchWeight});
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

// The report's pictures: every shot's first, middle and last frame, read in
// one forward pass of their own; the pass's index makes each seek quick and
// exact.
Thumbnails fetchThumbnails(const std::string& videoPath, const shots::ShotRun& run,
                           ProgressBar& progress) {
    Thumbnails thumbnails;
    video::ReaderOptions reader;
    reader.frameIndex = run.frameIndex;
    const std::unique_ptr<video::FrameSource> source = video::openVideo(videoPath, reader);
    if (!source) return thumbnails;
    const std::set<long long> positions = reportFramePositions(run);
    progress.start("thumbnails", static_cast<long long>(positions.size()));
    cv::Mat frame;
    for (long long position : positions) {
        source->seek(position);
        if (source->read(frame))
            thumbnails[position] = makeThumbnail(frame, run.sampleAspectNum, run.sampleAspectDen);
        progress.advance();
    }
    progress.finish();
    return thumbnails;
}

std::string plural(std::size_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string fileNameIn(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The line a terminal gets at the end of a run: what was found, and the
// files written where they are ("in out/" when not beside the video).
std::string summaryLine(const CliOptions& options, const Analysis& analysis,
                        const std::string& finalBase, const std::string& statsPath,
                        std::size_t stills, std::size_t clips) {
    const std::vector<ShotStart> starts = shotStarts(analysis.shots);
    const auto cuts = std::count(starts.begin(), starts.end(), ShotStart::Cut);
    const auto graduals = std::count(starts.begin(), starts.end(), ShotStart::Gradual);
    const bool rate = frameRateKnown(frameRateOf(analysis.shots));
    const struct {
        Output output;
        bool wanted;
    } files[] = {{Output::ShotList, true},        {Output::ShotSubtitles, true},
                 {Output::SceneList, true},       {Output::SceneSubtitles, true},
                 {Output::Json, options.json},    {Output::ShotsCsv, options.csv},
                 {Output::ScenesCsv, options.csv}, {Output::Report, options.report},
                 {Output::Edl, options.edl},      {Output::Otio, options.otio}};
    std::string written;
    auto add = [&written](const std::string& text) { written += (written.empty() ? "" : ", ") + text; };
    for (const auto& f : files) {
        if (!f.wanted) continue;
        const bool subtitles = f.output == Output::ShotSubtitles || f.output == Output::SceneSubtitles;
        if (outputName(f.output).needsFrameRate && !(subtitles ? frameRateUsable(analysis.shots.frameRate) : rate))
            continue;
        add(fileNameIn(outputPath(finalBase, f.output)));
    }
    if (options.stats) add(options.statsPath.empty() ? fileNameIn(statsPath) : options.statsPath);
    if (stills > 0) add(plural(stills, "still") + (options.imagesDir.empty() ? "" : " in " + options.imagesDir));
    if (clips > 0) add(plural(clips, "clip") + (options.splitDir.empty() ? "" : " in " + options.splitDir));
    const std::size_t separator = finalBase.find_last_of('/');
    const std::string folder = separator == std::string::npos ? "" : finalBase.substr(0, separator + 1);
    return fileNameIn(analysis.videoPath) + ": " + plural(analysis.shots.shots.size(), "shot") + " (" +
           plural(static_cast<std::size_t>(cuts), "cut") + ", " + std::to_string(graduals) + " gradual), " +
           plural(analysis.scenes.size(), "scene") + "; wrote " + written +
           (folder.empty() ? "" : " in " + folder);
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

// The keyframe stills, named `prefix` + "-shot-...", read from the video in
// one forward pass of their own.
std::string saveKeyframeStills(const CliOptions& options, const Analysis& analysis,
                               const std::string& prefix, ProgressBar& progress,
                               std::vector<std::string>& warnings, std::size_t& written) {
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
    for (const Still& s : stills) written += std::count(undecodable.begin(), undecodable.end(), s.frame) == 0;
    if (!undecodable.empty())
        warnings.push_back("\"" + options.videoPath + "\": " + std::to_string(undecodable.size()) +
                           " keyframe stills left out, their frames could not be decoded (the first "
                           "is frame " + std::to_string(undecodable.front()) + ")");
    return problem;
}

// One video file per shot or scene, cut by ffmpeg.
std::string splitIntoClips(const CliOptions& options, const Analysis& analysis,
                           const std::string& prefix, ProgressBar& progress,
                           std::vector<std::string>& warnings, std::size_t& written) {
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
    if (problem.empty()) written = clips.size();
    return problem;
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    // A missing output folder is made once the video is known to be there
    // (and removed again if the run fails); a missing video is reported as
    // such, below.
    MadeFolders madeFolders;
    const bool videoThere = video::fileProblem(options.videoPath).empty();
    struct stat folderInfo {};
    const bool folderMissing = !options.outputDir.empty() &&
                               stat(options.outputDir.c_str(), &folderInfo) != 0 && errno == ENOENT;
    if (!options.outputDir.empty() && (videoThere || !folderMissing)) {
        std::string problem = videoThere ? madeFolders.make(options.outputDir) : "";
        if (problem.empty()) problem = checkOutputDir(options.outputDir);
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
    const bool onTerminal = !options.quiet && isatty(STDERR_FILENO) == 1;
    if (onTerminal) interrupts.announceTo(STDERR_FILENO);
    ProgressBar progress(err, onTerminal, STDERR_FILENO);
    progress.plan(progressStages(options));

    shots::ShotOptions shotOptions;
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
    shotOptions.outputBase = base;
    shotOptions.threads = options.threads > 0 ? options.threads : defaultThreads();
    shots::ShotDecisions decisions;
    if (options.stats || options.report) shotOptions.decisions = &decisions;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    // With worker threads, the keyframe histograms of every frame are taken
    // during the shot stage's pass, so the keyframe stage needs no second
    // decode. One thread keeps the strictly sequential order: the keyframe
    // stage reads the video again. Both give the same histograms.
    std::optional<keyframes::HistogramSpill> spill;
    if (shotOptions.threads > 1) {
        spill.emplace();
        if (!spill->ok()) spill.reset();
    }
    if (spill || progress.enabled())
        shotOptions.perFrame = [&spill, &progress](long long index, const cv::Mat& frame) {
            if (spill) spill->store(index, frame);
            progress.advance();
        };
    shotOptions.onOpened = [&](const video::VideoInfo& info) {
        // Its first line has just been written: a console that cannot take
        // it stops the stage before the pass.
        if (!consoleProblem(out).empty()) throw ConsoleFailed();
        // What the reader claims the video holds; 0 when it does not say.
        const double count = info.frameCount;
        const long long frames = std::isfinite(count) && count > 0.0 ? std::llround(count) : 0;
        progress.start("shots", frames);
        // Until the shots are known, a shot every few seconds.
        expectLaterStages(progress, options, frames, std::max(1LL, frames / kFramesPerShotGuess),
                          spill.has_value());
    };
    shotOptions.onVerifying = [&progress] { progress.phase("checking gradual transitions"); };
    std::optional<shots::ShotRun> shotStage;
    try {
        shotStage = shots::segmentShots(options.videoPath, shotOptions, out);
    } catch (const ConsoleFailed&) {
        progress.finish();
        consoleFailed();
        return kExitFailed;
    }
    const shots::ShotRun& shotRun = *shotStage;
    progress.finish();
    if (shotRun.status == shots::kNoDevice) {
        // The stage's console line, and the one line on standard error.
        err << "shotscene: " << device::missingDeviceMessage(options.device) << " for --device "
            << deviceName(options.device) << "; --device cpu runs on the processor" << std::endl;
        return kExitFailed;
    }
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing video.
        if (!shotRun.error.empty()) err << "shotscene: " << report(shotRun.error) << std::endl;
        return kExitFailed;
    }
    for (const std::string& w : shotRun.warnings)
        err << "shotscene: warning: " << report(w) << std::endl;
    // What the later stages will take, now that the shots are known.
    expectLaterStages(progress, options, shotRun.frameCount,
                      static_cast<long long>(shotRun.shots.size()), spill && spill->ok());

    const double shotSeconds = since(started);

    out << "Scene segmentation analysis..." << std::endl;
    if (consoleFailed()) return kExitFailed;
    const auto keyframesStarted = Clock::now();
    const std::string shotListPath = outputPath(base, Output::ShotList);
    keyframes::KeyframeHistograms histograms;
    // A spill that failed to write (a full disk) is not trusted: the
    // keyframe stage then reads the video again.
    if (spill && spill->ok()) {
        progress.phase("keyframes");
        histograms = keyframes::describeKeyframesFrom(
            shotListPath,
            [&spill](const std::vector<long long>& positions) { return spill->lookup(positions); });
        progress.finish();
    } else {
        // The pass's index of frame positions lets this reader seek at once.
        video::ReaderOptions reader;
        reader.frameIndex = shotRun.frameIndex;
        const std::unique_ptr<video::FrameSource> source =
            video::openVideo(options.videoPath, reader);
        const keyframes::FrameVisitor onFrame = [&](long long, const cv::Mat&) { progress.advance(); };
        histograms = keyframes::describeKeyframesFrom(
            shotListPath, [&](const std::vector<long long>& positions) {
                if (!source) return keyframes::KeyframeHistograms(positions.size());
                progress.start("keyframes", framesToFetch(positions));
                keyframes::KeyframeHistograms found =
                    keyframes::describeFramesAt(*source, positions, onFrame);
                progress.finish();
                return found;
            });
    }
    const double keyframeSeconds = since(keyframesStarted);
    const auto scenesStarted = Clock::now();
    const scenes::SceneRun sceneRun =
        scenes::segmentScenesAt(base, histograms, shotRun.frameCount, shotRun.timing);
    const double sceneSeconds = since(scenesStarted);
    if (options.timings) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "timings: frames %d, pass %.3f s, verification %.3f s (%d end frames "
                      "fetched), shots %.3f s, keyframes %.3f s, scenes %.3f s, total %.3f s, "
                      "cpu %.3f s, peak memory %ld KB",
                      shotRun.frameCount, shotRun.passSeconds, shotRun.verifySeconds,
                      shotRun.endFramesFetched, shotSeconds, keyframeSeconds, sceneSeconds,
                      since(started), processorSeconds(), peakResidentKilobytes());
        err << line << std::endl;
    }
    if (!sceneRun.ok) {
        err << "shotscene: " << report(sceneRun.error) << std::endl;
        return kExitFailed;
    }
    if (!sceneRun.warning.empty())
        err << "shotscene: warning: " << report(sceneRun.warning) << std::endl;

    const Analysis analysis{options.videoPath, shotRun, sceneRun.scenes,
                            shotOptions.decisions};
    std::string statsPath = outputPath(base, Output::Stats);
    if (!options.statsPath.empty())
        statsPath = staged ? staged->stage(options.statsPath) : options.statsPath;
    std::vector<std::string> exportWarnings;
    ReportMedia media;
    if (options.report) {
        media.thumbnails = fetchThumbnails(options.videoPath, shotRun, progress);
        media.videoHref = videoAddress(options.videoPath, outputPath(finalBase, Output::Report));
    }
    std::string problem = writeExports(options, base, analysis, media, statsPath, &exportWarnings);
    // Stills and clips go into the private folder like every output; a
    // folder of their own gets a staged folder of its own.
    auto prefixIn = [&](const std::string& dir) {
        if (dir.empty() || !staged) return base;
        const std::string folder = staged->folderFor(dir);
        if (folder.empty()) problem = staged->error();
        return folder + "/" + fileNameIn(finalBase);
    };
    std::size_t stills = 0, clips = 0;
    if (problem.empty() && options.saveImages) {
        const std::string prefix = prefixIn(options.imagesDir);
        if (problem.empty())
            problem = saveKeyframeStills(options, analysis, prefix, progress, exportWarnings, stills);
    }
    if (problem.empty() && options.splitVideo) {
        const std::string prefix = prefixIn(options.splitDir);
        if (problem.empty())
            problem = splitIntoClips(options, analysis, prefix, progress, exportWarnings, clips);
    }
    for (const std::string& w : exportWarnings)
        err << "shotscene: warning: " << report(w) << std::endl;
    if (problem.empty() && staged) problem = staged->commit(videoIdentity(options.videoPath));
    if (!problem.empty()) {
        err << "shotscene: " << report(problem) << std::endl;
        return kExitFailed;
    }
    if (staged && !staged->replacedVideo().empty())
        err << "shotscene: warning: the results replaced were written for another video, \""
            << staged->replacedVideo() << "\", whose name also gives \"" << finalBase
            << "\" (--output-dir keeps the results of both)" << std::endl;
    madeFolders.keep();
    out << "Completed!" << std::endl;
    // The results are in place; only the console failed.
    const std::string console = consoleProblem(out);
    if (!console.empty()) {
        err << "shotscene: " << console << std::endl;
        return kExitFailed;
    }
    // A person at a terminal is told what was found and written; scripts
    // reading the output see the three lines alone.
    if (onTerminal)
        err << summaryLine(options, analysis, finalBase, options.statsPath.empty() ? statsPath : options.statsPath,
                           stills, clips)
            << std::endl;
    return kExitDone;
}

}  // namespace shotscene
