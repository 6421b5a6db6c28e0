#pragma once
#include <memory>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/frame_timing.hpp"
#include "device/compute_device.hpp"
#include "video/frame_source.hpp"
#include "shots/cut_selection.hpp"
#include "shots/frame_pipeline.hpp"
#include "shots/frame_similarity.hpp"
#include "shots/shot_decisions.hpp"
#include "shots/shot_method.hpp"
#include "shots/shot_record.hpp"
#include "shots/transition_profile.hpp"

namespace shots {

// Status of the shot stage.
enum ShotStatus : int {
    kShotsFound = 0,
    kNoDevice = -2,        // "No CUDA device identified" ("No OpenCL device ..." for OpenCL)
    kVideoNotOpened = -3,  // "Can not load video file"
    kNoFrames = -4,        // the video opened but delivered no frame
};

struct ShotOptions {
    device::DeviceKind device = device::DeviceKind::Cpu;
    Method method = Method::Similarity;
    // Extended evidence left out, by name (flash, cuts, stride, dips): for
    // measuring what each contributes.
    std::vector<std::string> extendedOff;
    // Threads for the pass, the decoder's own included (passThreads); 1
    // keeps all work on the calling thread. A device that cannot be shared
    // between threads is used from one.
    int threads = 1;
    // Threads of the decoder's own when above 0 (with threads above 1);
    // else the share follows what the video's first frames cost to decode
    // and to describe.
    int decoderThreads = 0;
    // Told what the reader reports once the video is open, before the pass,
    // and again before a damaged stream is read once more (its per-frame
    // work starts afresh).
    std::function<void(const video::VideoInfo& info)> onOpened;
    // Told when the pass is over and the gradual candidates are checked.
    std::function<void()> onVerifying;
    // Extra work on every decoded frame (index from 0), run beside the
    // frame's description, possibly on several threads at once.
    std::function<void(long long index, const cv::Mat& frame)> perFrame;
    // The work of perFrame on a frame without its effects: timed on a few
    // frames before the pass, with the pass's own, to share the threads.
    std::function<void(const cv::Mat& frame)> perFrameAlike;
    // When set, filled with every decision the boundary analysis makes and
    // why (for statistics and the report); the results are the same.
    ShotDecisions* decisions = nullptr;
};

// How the stage went, for --timings and the tests of its threads; the
// results do not depend on it.
struct ShotDiagnostics {
    // Times the pass read the video again: a damaged stream that a decoder
    // on several pictures at once concealed in its own way.
    int passesAgain = 0;
    // Wall time of the single pass over the video and of the verification
    // of gradual candidates, in seconds.
    double passSeconds = 0.0;
    double verifySeconds = 0.0;
    // How the pass shared its threads, and the costs a frame measured
    // before it that chose the share (zero when not measured).
    PassThreads passThreads;
    FrameCosts frameCosts;
    // Pairs of end frames of gradual candidates described during the pass,
    // and end frames decoded again after it.
    long long endFramePairsInPass = 0;
    int endFramesFetched = 0;
};

// Everything the stage found; the tables stay available to the writers.
struct ShotRun {
    int status = kVideoNotOpened;
    std::string error;                  // for statuses -3 and -4: what went wrong
    std::vector<std::string> warnings;  // e.g. frames that did not decode
    // The method that found the boundaries.
    Method method = Method::Similarity;
    // What the reader reported once the video was open.
    video::VideoInfo video;
    // The reader's rate as the 32-bit float every list and time is made with.
    float frameRate = 0.0f;
    // When each frame is shown: at the constant frameRate, or by the frames'
    // own timestamps where they are not those of a constant rate; unusable
    // without a usable rate.
    shotscene::FrameTiming timing;
    int frameCount = 0;                 // frames the stream delivered
    long long undecodableFrames = 0;    // of those, frames that failed to decode
    long long firstUndecodable = 0;     // frame number of the first of them
    long long lastUndecodable = 0;      // and of the last
    // Where the pass's reader found every frame: readers opened later on the
    // same video seek with it (null when the reader keeps none).
    std::shared_ptr<const video::FrameIndex> frameIndex;
    // How readers opened later on the same video decode: with the pass's
    // index, and giving a single thread's frames at any thread count (the
    // frames the pass had, damaged ones included), within the pass's decoder
    // threads.
    video::ReaderOptions refetch{.decoderThreads = 0, .slicesOnly = true, .frameIndex = nullptr};
    std::vector<ShotRecord> shots;
    std::vector<ShotRecord> cutShots;
    // The confirmed gradual transitions among the boundaries of `shots`.
    std::vector<GradualTransition> transitions;
    std::vector<FrameSimilarity> pairs;
    std::vector<TransitionProfile> profile;
    ShotDiagnostics diagnostics;
};

// The picture size the reader reports, in whole pixels.
inline int pictureWidth(const ShotRun& run) { return static_cast<int>(run.video.width); }
inline int pictureHeight(const ShotRun& run) { return static_cast<int>(run.video.height); }

// Reads the video once and finds cuts and verified gradual transitions, in
// memory (the list writers make the files from `shots`). Prints the stage's
// console lines to `console`.
ShotRun segmentShots(const std::string& videoPath, const ShotOptions& options,
                     std::ostream& console);

}  // namespace shots
