#include "app/pipeline.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <thread>

#include "app/common/base_name.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "keyframes/histogram_spill.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
#include "video/frame_source.hpp"

namespace shotscene {
namespace {

constexpr int kStageFailed = 1;

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // kilobytes on Linux
}

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    shots::ShotOptions shotOptions;
    shotOptions.device = options.device;
    shotOptions.threads = options.threads > 0
                              ? options.threads
                              : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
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
        if (spill->ok())
            shotOptions.perFrame = [&spill](long long index, const cv::Mat& frame) {
                spill->store(index, frame);
            };
        else
            spill.reset();
    }
    const shots::ShotRun shotRun = shots::segmentShots(options.videoPath, shotOptions, out);
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing device or video.
        if (!shotRun.error.empty()) err << "shotscene: " << shotRun.error << std::endl;
        return kStageFailed;
    }
    for (const std::string& w : shotRun.warnings) err << "shotscene: warning: " << w << std::endl;

    const double shotSeconds = since(started);

    out << "Scene segmentation analysis..." << std::endl;
    const auto keyframesStarted = Clock::now();
    keyframes::KeyframeHistograms histograms;
    if (spill && spill->ok()) {
        histograms = keyframes::describeKeyframesFrom(
            videoBaseName(options.videoPath) + "_shots.txt",
            [&spill](const std::vector<long long>& positions) { return spill->lookup(positions); });
    } else {
        const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath);
        histograms = keyframes::describeKeyframes(options.videoPath, source.get());
    }
    const double keyframeSeconds = since(keyframesStarted);
    const auto scenesStarted = Clock::now();
    const scenes::SceneRun sceneRun = scenes::segmentScenes(options.videoPath, histograms,
                                                            shotRun.frameCount, shotRun.frameRate);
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
        err << "shotscene: " << sceneRun.error << std::endl;
        return kStageFailed;
    }
    if (!sceneRun.warning.empty()) err << "shotscene: warning: " << sceneRun.warning << std::endl;
    out << "Completed!" << std::endl;
    return 0;
}

}  // namespace shotscene
