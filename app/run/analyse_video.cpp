#include "app/run/analyse_video.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "app/outputs/report/report.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "keyframes/histogram_spill.hpp"
#include "video/frame_source.hpp"

namespace shotscene {
namespace {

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

// The keyframe numbers of the shots, key1 to key3 of each in turn.
std::vector<int> keyframeNumbers(const std::vector<shots::ShotRecord>& shots) {
    std::vector<int> numbers;
    for (const shots::ShotRecord& s : shots) numbers.insert(numbers.end(), {s.key1, s.key2, s.key3});
    return numbers;
}

std::vector<scenes::ShotNumbers> shotNumbers(const std::vector<shots::ShotRecord>& shots) {
    std::vector<scenes::ShotNumbers> numbers;
    for (const shots::ShotRecord& s : shots) numbers.push_back({s.first, s.last, s.key1, s.key2, s.key3});
    return numbers;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Developers measure each piece of extended evidence by leaving it out:
// SHOTSCENE_EXTENDED_OFF=flash,cuts,stride,dips (see README).
std::vector<std::string> extendedEvidenceLeftOut() {
    std::vector<std::string> off;
    if (const char* names = std::getenv("SHOTSCENE_EXTENDED_OFF")) {
        const std::string text = names;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            if (comma > at) off.push_back(text.substr(at, comma - at));
            at = comma + 1;
        }
    }
    return off;
}

// What the steps of one analysis share.
struct Analysing {
    const AnalysisSettings& settings;
    const AnalysisHooks& hooks;
    AnalysisRun& run;
    Clock::time_point started = Clock::now();
    std::optional<keyframes::HistogramSpill> spill;
    keyframes::KeyframeHistograms histograms;
};

// A step returns false when the analysis ends there.
using Step = bool (*)(Analysing& a);

// The shot stage: one pass over the video.
bool findShots(Analysing& a) {
    const AnalysisSettings& settings = a.settings;
    AnalysisRun& run = a.run;
    Progress& progress = a.hooks.progress;
    shots::ShotOptions shotOptions;
    shotOptions.device = settings.device;
    shotOptions.method = settings.method;
    shotOptions.extendedOff = extendedEvidenceLeftOut();
    shotOptions.threads = run.threads;
    if (settings.recordDecisions) shotOptions.decisions = &run.decisions;
    // The keyframe histograms of every frame are taken during the shot
    // stage's pass, so the keyframe stage needs no second decode; reading
    // the video again gives the same histograms. The report's keyframe
    // pictures then come from the caller's later pass when there is one,
    // else from the keyframe stage's reading.
    {
        a.spill.emplace();
        if (!a.spill->ok()) a.spill.reset();
    }
    std::optional<keyframes::HistogramSpill>& spill = a.spill;
    if (spill || progress.enabled())
        shotOptions.perFrame = [&spill, &progress](long long index, const cv::Mat& frame) {
            if (spill) spill->store(index, frame);
            progress.advance();
        };
    if (spill) shotOptions.perFrameAlike = [](const cv::Mat& frame) { keyframes::describeKeyframe(frame); };
    const AnalysisHooks& hooks = a.hooks;
    shotOptions.onOpened = [&hooks, &progress, &spill](const video::VideoInfo& info) {
        if (hooks.onOpened) hooks.onOpened(info);
        // Told again when a damaged stream is read once more: its histograms
        // start afresh, so that a frame the new reading does not deliver
        // keeps none from the first.
        if (spill) {
            spill.emplace();
            if (!spill->ok()) spill.reset();
        }
        // What the reader claims the video holds; 0 when it does not say.
        const double count = info.frameCount;
        progress.start("shots", std::isfinite(count) && count > 0.0 ? std::llround(count) : 0);
    };
    shotOptions.onVerifying = [&progress] { progress.phase("checking gradual transitions"); };
    run.shots = shots::segmentShots(settings.videoPath, shotOptions, hooks.console);
    progress.finish();
    if (run.shots.status != shots::kShotsFound) return false;
    run.shotSeconds = since(a.started);
    if (hooks.afterShots && !hooks.afterShots(run.shots)) {
        run.stopped = true;
        return false;
    }
    return true;
}

// The keyframes' histograms: from the pass's spill, or read again.
bool describeKeyframes(Analysing& a) {
    const AnalysisSettings& settings = a.settings;
    AnalysisRun& run = a.run;
    const shots::ShotRun& shotRun = run.shots;
    Progress& progress = a.hooks.progress;
    const auto keyframesStarted = Clock::now();
    const std::vector<int> keyframes = keyframeNumbers(shotRun.shots);
    // A spill that failed to write (a full disk) is not trusted: the
    // keyframe stage then reads the video again.
    if (a.spill && a.spill->ok()) {
        progress.phase("keyframes");
        a.histograms = keyframes::describeKeyframesOf(
            keyframes, [&a](const std::vector<long long>& positions) { return a.spill->lookup(positions); });
        progress.finish();
    } else {
        // The pass's index of frame positions lets this reader seek at once.
        const std::unique_ptr<video::FrameSource> source =
            video::openVideo(settings.videoPath, shotRun.refetch);
        const keyframes::FrameVisitor onFrame = [&](long long, const cv::Mat&) { progress.advance(); };
        a.histograms =
            keyframes::describeKeyframesOf(keyframes, [&](const std::vector<long long>& positions) {
                if (!source) return keyframes::KeyframeHistograms(positions.size());
                run.keyframeFramesFetched += framesToFetch(positions);
                progress.start("keyframes", framesToFetch(positions));
                keyframes::KeyframeHistograms found =
                    keyframes::describeFramesAt(*source, positions, onFrame);
                progress.finish();
                return found;
            });
    }
    run.keyframeSeconds = since(keyframesStarted);
    return true;
}

// The scene stage.
bool findScenes(Analysing& a) {
    AnalysisRun& run = a.run;
    const auto scenesStarted = Clock::now();
    run.scenes = scenes::findScenes(scenes::shotTableOf(shotNumbers(run.shots.shots)), a.histograms,
                                    run.shots.frameCount, run.shots.timing, a.settings.sceneMethod);
    run.sceneSeconds = since(scenesStarted);
    return true;
}

}  // namespace

// A CPU set or taskset limits the cores, not merely those the machine has.
// The shot stage shares the budget between the decoder's own threads and
// its workers.
int defaultThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, cores);
}

std::string missingDeviceProblem(device::DeviceKind kind) {
    return device::missingDeviceMessage(kind) + " for --device " + device::deviceKindName(kind) +
           "; --device cpu runs on the processor";
}

AnalysisRun analyseVideo(const AnalysisSettings& settings, const AnalysisHooks& hooks) {
    AnalysisRun run;
    run.threads = settings.threads > 0 ? settings.threads : defaultThreads();
    Analysing analysing{settings, hooks, run, Clock::now(), std::nullopt, {}};
    for (const Step step : {findShots, describeKeyframes, findScenes})
        if (!step(analysing)) break;
    return run;
}

Thumbnails reportThumbnails(const std::string& videoPath, const shots::ShotRun& run, Progress* progress) {
    Thumbnails thumbnails;
    const std::unique_ptr<video::FrameSource> source = video::openVideo(videoPath, run.refetch);
    if (!source) return thumbnails;
    const video::VideoInfo info = source->info();
    const std::set<long long> positions = reportFramePositions(run);
    if (progress != nullptr) progress->start("thumbnails", static_cast<long long>(positions.size()));
    cv::Mat frame;
    for (long long position : positions) {
        source->seek(position);
        if (source->read(frame))
            thumbnails[position] =
                makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen, info.displayTurn);
        if (progress != nullptr) progress->advance();
    }
    if (progress != nullptr) progress->finish();
    return thumbnails;
}

}  // namespace shotscene
