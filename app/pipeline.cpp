#include "app/pipeline.hpp"

#include <algorithm>
#include <ostream>
#include <thread>

#include "keyframes/describe_keyframes.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"
#include "video/frame_source.hpp"

namespace shotscene {
namespace {

constexpr int kStageFailed = 1;

}  // namespace

int runPipeline(const CliOptions& options, std::ostream& out, std::ostream& err) {
    shots::ShotOptions shotOptions;
    shotOptions.device = options.device;
    shotOptions.threads = options.threads > 0
                              ? options.threads
                              : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const shots::ShotRun shotRun = shots::segmentShots(options.videoPath, shotOptions, out);
    if (shotRun.status != shots::kShotsWritten) {
        // The stage has printed its own line for a missing device or video.
        if (!shotRun.error.empty()) err << "shotscene: " << shotRun.error << std::endl;
        return kStageFailed;
    }
    for (const std::string& w : shotRun.warnings) err << "shotscene: warning: " << w << std::endl;

    out << "Scene segmentation analysis..." << std::endl;
    const std::unique_ptr<video::FrameSource> source = video::openVideo(options.videoPath);
    const keyframes::KeyframeHistograms histograms =
        keyframes::describeKeyframes(options.videoPath, source.get());
    const scenes::SceneRun sceneRun = scenes::segmentScenes(options.videoPath, histograms,
                                                            shotRun.frameCount, shotRun.frameRate);
    if (!sceneRun.ok) {
        err << "shotscene: " << sceneRun.error << std::endl;
        return kStageFailed;
    }
    out << "Completed!" << std::endl;
    return 0;
}

}  // namespace shotscene
