#pragma once
// The analysis of one video as named steps: the shot stage, the keyframe
// stage and the scene stage, in that order, in memory. The command line and
// the library both run it; what they do around it (checks, staging,
// console, the lists and the exports) is theirs.
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "app/outputs/report/thumbnails.hpp"
#include "app/run/progress.hpp"
#include "device/compute_device.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene {

struct AnalysisSettings {
    std::string videoPath;
    shots::Method method = shots::Method::Similarity;
    scenes::SceneMethod sceneMethod = scenes::SceneMethod::Voting;
    device::DeviceKind device = device::DeviceKind::Cpu;
    int threads = 0;  // 0: every core the process may use
    bool recordDecisions = false;  // for the statistics and the report
};

struct AnalysisHooks {
    std::ostream& console;  // the stages' console lines
    Progress& progress;
    // Once the video is open and the shot stage's first line written; may
    // throw to stop the run before the pass.
    std::function<void(const video::VideoInfo&)> onOpened;
    // After a shot stage that succeeded, before the keyframe stage; false
    // stops the run there.
    std::function<bool(const shots::ShotRun&)> afterShots;
};

struct AnalysisRun {
    shots::ShotRun shots;  // shots.status says whether the shot stage succeeded
    bool stopped = false;  // afterShots said to stop
    scenes::FoundScenes scenes;
    shots::ShotDecisions decisions;  // filled with recordDecisions
    int threads = 1;  // the thread budget the run used
    // Wall time of the three steps, in seconds.
    double shotSeconds = 0.0;
    double keyframeSeconds = 0.0;
    double sceneSeconds = 0.0;
    long long keyframeFramesFetched = 0;  // decoded again by the keyframe stage
};

// The thread budget of the pass when none is asked for: every core this
// process may run on.
int defaultThreads();

// Runs the three stages; a failed shot stage, or afterShots saying to stop,
// ends the run there. Exceptions of the hooks and of progress.advance()
// pass through.
AnalysisRun analyseVideo(const AnalysisSettings& settings, const AnalysisHooks& hooks);

// The message for a compute device that is missing, naming the option.
std::string missingDeviceProblem(device::DeviceKind kind);

// The report's pictures: every shot's first, middle and last frame, read
// in one forward pass of their own; the pass's index makes each seek quick
// and exact. Counted on `progress` when given.
Thumbnails reportThumbnails(const std::string& videoPath, const shots::ShotRun& run, Progress* progress);

}  // namespace shotscene
