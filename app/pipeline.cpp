#include "app/pipeline.hpp"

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

#include "app/exports.hpp"
#include "app/output_dir.hpp"
#include "app/progress.hpp"
#include "app/remove_on_interrupt.hpp"
#include "app/staged_outputs.hpp"
#include "app/thumbnails.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "keyframes/histogram_spill.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"

namespace shotscene {
namespace {

constexpr int kStageFailed = 1;

// Worker threads that keep every core busy: the video decoder runs its own
// threads beside them, about one per core, so one worker per two cores uses
// the machine fully; more only make the two fight over the cores (measured:
// on 15 cores 8 workers beat 15 by a third). At least two, so that even a
// small machine takes the single-pass route.
int defaultThreads() {
    // The cores this process may run on (a CPU set or taskset limits them),
    // not merely those the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    if (cores <= 1) return 1;
    return std::max(2, cores / 2);
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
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

// The shot stage's key2 frame numbers, which are also the keyframe stage's
// positions of those frames.
std::set<long long> thumbnailPositions(const shots::ShotRun& run) {
    std::set<long long> positions;
    for (const shots::ShotRecord& shot : run.shots) positions.insert(shot.key2);
    return positions;
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.outputDir.empty()) {
        const std::string problem = checkOutputDir(options.outputDir);
        if (!problem.empty()) {
            err << "shotscene: " << problem << std::endl;
            return kStageFailed;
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
        interrupts.guard([&] {
            staged.emplace(finalBase);
            return staged->folder();
        });
        if (!staged->ok()) {
            err << "shotscene: " << staged->error() << std::endl;
            return kStageFailed;
        }
    }
    const std::string base = staged ? staged->base() : finalBase;
    auto report = [&](const std::string& message) {
        return staged ? staged->finalNames(message) : message;
    };
    ProgressBar progress(err, !options.quiet && isatty(STDERR_FILENO) == 1);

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
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    // With worker threads, the keyframe histograms of every frame are taken
    // during the shot stage's pass, so the keyframe stage needs no second
    // decode. One thread keeps the strictly sequential order: the keyframe
    // stage reads the video again. Both give the same histograms. The report
    // needs the keyframes' pictures, which only the second pass sees.
    std::optional<keyframes::HistogramSpill> spill;
    if (shotOptions.threads > 1 && !options.report) {
        spill.emplace();
        if (!spill->ok()) spill.reset();
    }
    if (spill || progress.enabled())
        shotOptions.perFrame = [&spill, &progress](long long index, const cv::Mat& frame) {
            if (spill) spill->store(index, frame);
            progress.advance();
        };
    if (progress.enabled())
        shotOptions.onOpened = [&progress](const video::VideoInfo& info) {
            // What the reader claims the video holds; 0 when it does not say.
            const double count = info.frameCount;
            progress.start("shots", std::isfinite(count) && count > 0.0 ? std::llround(count) : 0);
        };
    const shots::ShotRun shotRun = shots::segmentShots(options.videoPath, shotOptions, out);
    progress.finish();
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing device or video.
        if (!shotRun.error.empty()) err << "shotscene: " << report(shotRun.error) << std::endl;
        return kStageFailed;
    }
    for (const std::string& w : shotRun.warnings)
        err << "shotscene: warning: " << report(w) << std::endl;

    const double shotSeconds = since(started);

    out << "Scene segmentation analysis..." << std::endl;
    const auto keyframesStarted = Clock::now();
    const std::string shotListPath = base + "_shots.txt";
    keyframes::KeyframeHistograms histograms;
    Thumbnails thumbnails;
    // A spill that failed to write (a full disk) is not trusted: the
    // keyframe stage then reads the video again.
    if (spill && spill->ok()) {
        histograms = keyframes::describeKeyframesFrom(
            shotListPath,
            [&spill](const std::vector<long long>& positions) { return spill->lookup(positions); });
    } else {
        const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath);
        const std::set<long long> wanted =
            options.report ? thumbnailPositions(shotRun) : std::set<long long>{};
        const keyframes::FrameVisitor onFrame = [&](long long position, const cv::Mat& frame) {
            progress.advance();
            if (wanted.count(position) != 0) thumbnails[position] = makeThumbnail(frame);
        };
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
        scenes::segmentScenesAt(base, histograms, shotRun.frameCount, shotRun.frameRate);
    const double sceneSeconds = since(scenesStarted);
    if (options.timings) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "timings: frames %d, pass %.3f s, verification %.3f s, shots %.3f s, "
                      "keyframes %.3f s, scenes %.3f s, total %.3f s, peak memory %ld KB",
                      shotRun.frameCount, shotRun.passSeconds, shotRun.verifySeconds, shotSeconds,
                      keyframeSeconds, sceneSeconds, since(started), peakResidentKilobytes());
        err << line << std::endl;
    }
    if (!sceneRun.ok) {
        err << "shotscene: " << report(sceneRun.error) << std::endl;
        return kStageFailed;
    }
    if (!sceneRun.warning.empty())
        err << "shotscene: warning: " << report(sceneRun.warning) << std::endl;

    const Analysis analysis{options.videoPath, shotRun, sceneRun.scenes};
    std::string problem = writeExports(options, base, analysis, thumbnails);
    if (problem.empty() && staged) problem = staged->commit();
    if (!problem.empty()) {
        err << "shotscene: " << report(problem) << std::endl;
        return kStageFailed;
    }
    out << "Completed!" << std::endl;
    return 0;
}

}  // namespace shotscene
