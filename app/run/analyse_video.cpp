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

#include "common/output_names.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "keyframes/histogram_spill.hpp"
#include "video/frame_source.hpp"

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

// The shot stage's keyframe numbers, which are also the keyframe stage's
// positions of those frames.
std::set<long long> thumbnailPositions(const shots::ShotRun& run) {
    std::set<long long> positions;
    // Every keyframe: the scenes' five are taken from them.
    for (const shots::ShotRecord& shot : run.shots) positions.insert({shot.key1, shot.key2, shot.key3});
    return positions;
}

const char* deviceName(device::DeviceKind kind) {
    switch (kind) {
    case device::DeviceKind::Cpu: return "cpu";
    case device::DeviceKind::Cuda: return "cuda";
    case device::DeviceKind::OpenCL: return "opencl";
    case device::DeviceKind::Auto: break;
    }
    return "auto";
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

}  // namespace

std::string missingDeviceProblem(device::DeviceKind kind) {
    return device::missingDeviceMessage(kind) + " for --device " + deviceName(kind) +
           "; --device cpu runs on the processor";
}

AnalysisRun analyseVideo(const AnalysisSettings& settings, const AnalysisHooks& hooks) {
    AnalysisRun run;
    Progress& progress = hooks.progress;
    shots::ShotOptions shotOptions;
    shotOptions.device = settings.device;
    shotOptions.method = settings.method;
    shotOptions.extendedOff = extendedEvidenceLeftOut();
    shotOptions.outputBase = settings.base;
    shotOptions.threads = settings.threads > 0 ? settings.threads : defaultThreads();
    if (settings.recordDecisions) shotOptions.decisions = &run.decisions;
    const auto started = Clock::now();
    // With worker threads, the keyframe histograms of every frame are taken
    // during the shot stage's pass, so the keyframe stage needs no second
    // decode. One thread keeps the strictly sequential order: the keyframe
    // stage reads the video again. Both give the same histograms. The report
    // needs the keyframes' pictures, which only the second pass sees.
    std::optional<keyframes::HistogramSpill> spill;
    if (shotOptions.threads > 1 && !settings.thumbnails) {
        spill.emplace();
        if (!spill->ok()) spill.reset();
    }
    if (spill || progress.enabled())
        shotOptions.perFrame = [&spill, &progress](long long index, const cv::Mat& frame) {
            if (spill) spill->store(index, frame);
            progress.advance();
        };
    shotOptions.onOpened = [&](const video::VideoInfo& info) {
        if (hooks.onOpened) hooks.onOpened();
        // What the reader claims the video holds; 0 when it does not say.
        const double count = info.frameCount;
        progress.start("shots", std::isfinite(count) && count > 0.0 ? std::llround(count) : 0);
    };
    shotOptions.onVerifying = [&progress] { progress.phase("checking gradual transitions"); };
    run.shots = shots::segmentShots(settings.videoPath, shotOptions, hooks.console);
    progress.finish();
    const shots::ShotRun& shotRun = run.shots;
    if (shotRun.status != shots::kShotsWritten) return run;
    run.shotSeconds = since(started);
    if (hooks.afterShots && !hooks.afterShots(shotRun)) {
        run.stopped = true;
        return run;
    }

    const auto keyframesStarted = Clock::now();
    const std::string shotListPath = outputPath(settings.base, Output::ShotList);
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
            video::openVideo(settings.videoPath, reader);
        const std::set<long long> wanted =
            settings.thumbnails ? thumbnailPositions(shotRun) : std::set<long long>{};
        const video::VideoInfo info = source ? source->info() : video::VideoInfo{};
        const keyframes::FrameVisitor onFrame = [&](long long position, const cv::Mat& frame) {
            progress.advance();
            if (wanted.count(position) != 0)
                run.thumbnails[position] =
                    makeThumbnail(frame, info.sampleAspectNum, info.sampleAspectDen);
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
    run.keyframeSeconds = since(keyframesStarted);
    const auto scenesStarted = Clock::now();
    run.scenes = scenes::segmentScenesAt(settings.base, histograms, shotRun.frameCount, shotRun.timing);
    run.sceneSeconds = since(scenesStarted);
    return run;
}

Thumbnails keyframeThumbnails(const std::string& videoPath, const shots::ShotRun& run) {
    Thumbnails thumbnails;
    video::ReaderOptions reader;
    reader.frameIndex = run.frameIndex;
    const std::unique_ptr<video::FrameSource> source = video::openVideo(videoPath, reader);
    if (!source) return thumbnails;
    const video::VideoInfo info = source->info();
    const std::set<long long> wanted = thumbnailPositions(run);
    keyframes::describeFramesAt(*source, std::vector<long long>(wanted.begin(), wanted.end()),
                                [&](long long position, const cv::Mat& frame) {
                                    thumbnails[position] = makeThumbnail(
                                        frame, info.sampleAspectNum, info.sampleAspectDen);
                                });
    return thumbnails;
}

}  // namespace shotscene
