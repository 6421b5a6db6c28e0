#pragma once
// The analysis of one video as named steps: the shot stage, the keyframe
// stage and the scene stage, in that order, their files written with a
// prefix the caller chooses. The command line and the Python module both run
// it; what they do around it (checks, staging, console, exports) is theirs.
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
    std::string base;  // prefix of the stages' files
    shots::Method method = shots::Method::Similarity;
    device::DeviceKind device = device::DeviceKind::Cpu;
    int threads = 0;  // 0: every core the process may use
    bool recordDecisions = false;  // for the statistics and the report
    bool thumbnails = false;       // the keyframes' pictures, for the report
    // The caller reads every keyframe again afterwards (the stills' pass)
    // and can make the thumbnails there: the keyframe stage may then take
    // its histograms from the shot stage's pass instead of decoding again.
    bool thumbnailsFromLaterPass = false;
};

struct AnalysisHooks {
    std::ostream& console;  // the stages' console lines
    Progress& progress;
    // Once the video is open and the shot stage's first line written; may
    // throw to stop the run before the pass.
    std::function<void()> onOpened;
    // After a shot stage that succeeded, before the keyframe stage; false
    // stops the run there.
    std::function<bool(const shots::ShotRun&)> afterShots;
};

struct AnalysisRun {
    shots::ShotRun shots;  // shots.status says whether the shot stage succeeded
    bool stopped = false;  // afterShots said to stop
    scenes::SceneRun scenes;
    shots::ShotDecisions decisions;  // filled with recordDecisions
    Thumbnails thumbnails;           // filled with thumbnails, unless left to the later pass
    // Thumbnails were asked for and are left to the caller's later pass.
    bool thumbnailsLeftToLaterPass = false;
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

// The 0-based positions of the frames the keyframe numbers name (keyframe
// K is frame K, at position K - 1; the keyframe stage describes position K).
std::set<long long> thumbnailPositions(const shots::ShotRun& run);

// The keyframes' pictures for the report, read from the video on their own
// (the run makes them during its keyframe stage or the stills' pass when
// asked).
Thumbnails keyframeThumbnails(const std::string& videoPath, const shots::ShotRun& run);

}  // namespace shotscene
