#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "shots/frame_features.hpp"
#include "shots/shot_decisions.hpp"
#include "shots/shot_record.hpp"
#include "shots/transition_checks.hpp"
#include "shots/transition_profile.hpp"
#include "video/frame_source.hpp"

namespace shots {

class WindowSampleSpill;

// Opens another reader on the same video (null when it cannot).
using SourceOpener = std::function<std::unique_ptr<video::FrameSource>()>;

// How the shot stage decides on gradual candidates, for the verification
// run during the pass and after it.
struct GradualRules {
    float cutThreshold = 0.0f;
    float cutFrameRate = 0.0f;  // 0: no quiet time after a cut
    float scoreThreshold = 0.0f;
    float similarityThreshold = 0.0f;
    bool resize = false;  // end frames scaled by fx, fy
    float fx = 1.0f;
    float fy = 1.0f;
};

// Learns during the pass which end frames the gradual candidates will ask
// for, and describes them while they are still in hand, so that the
// verification after the pass decodes nothing again.
//
// The workers hand in every frame scaled as an end frame; the last
// ringFrames() frames in frame order are kept. Every few frames the consumer
// builds the transition profile and the cuts of the recent pairs and runs
// the verification on the candidates whose windows are recorded, noting the
// end frames it asks for; pairs of end frames still kept are described on a
// thread of their own. A candidate's end frames are known a bounded number
// of frames after its end; one that lies further back, or a frame that did
// not decode, is fetched from the video after the pass as before. What is
// learnt is only a forecast: the decisions are taken after the pass on the
// whole profile, and identical frames give identical similarities, so the
// results are those of fetching every end frame.
class EndFrameRecorder {
public:
    // With ownThread false the end frames are described on the thread that
    // calls advance, as they are asked for (a pass on one thread).
    EndFrameRecorder(device::ComputeDevice& device, WindowSampleSpill& windows, GradualRules rules,
                     cv::Size videoSize, bool ownThread = true);
    ~EndFrameRecorder();
    EndFrameRecorder(const EndFrameRecorder&) = delete;
    EndFrameRecorder& operator=(const EndFrameRecorder&) = delete;

    // Frames kept for the lookups (bounded in bytes).
    int ringFrames() const { return ringFrames_; }

    // Worker threads: the decoded BGR frame at 0-based index.
    void offer(long long index, const cv::Mat& bgr);
    // Consumer thread, in frame order: `frames` frames have been handed on,
    // with the pair records and re-check marks so far.
    void advance(long long frames, const std::vector<FrameSimilarity>& pairs,
                 const std::vector<int>& suppressedCuts);
    // After the pass: waits for the describing thread.
    void finish();

    // The similarity of end frames a and b when it was worked out (empty
    // optional inside: a frame not delivered); nullopt when not known.
    std::optional<std::optional<float>> similarity(int a, int b) const;
    // The scaled end frame at `position` when still kept, else empty.
    cv::Mat kept(int position) const;

    // What the pass learnt, for the benchmark's account.
    struct Counts {
        long long pairsDescribed = 0;
        long long forecasts = 0;
    };
    Counts counts() const;

private:
    // A pair of end frames (their frame numbers and pictures) to describe.
    using Job = std::pair<std::pair<int, int>, std::pair<cv::Mat, cv::Mat>>;

    void forecast(long long frames, const std::vector<FrameSimilarity>& pairs,
                  const std::vector<int>& suppressedCuts);
    void describeLoop();
    // Describes the pairs asked for so far, on the calling thread.
    void describeWaiting(FeatureTools& tools);
    // One pair's similarity, recorded.
    void describe(FeatureTools& tools, const Job& job);

    device::ComputeDevice& device_;
    WindowSampleSpill& windows_;
    GradualRules rules_;
    int ringFrames_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable workReady_;
    std::map<long long, cv::Mat> ring_;     // scaled end frames, by index
    long long oldestKept_ = 0;              // frames below are gone
    std::set<std::pair<int, int>> queued_;  // pairs asked for, described or not
    std::deque<Job> work_;
    std::map<std::pair<int, int>, std::optional<float>> similarities_;
    std::set<std::tuple<int, float, float>> asked_;  // candidates verified: index, span
    bool closing_ = false;
    Counts counts_;
    std::exception_ptr error_;
    std::thread describer_;
    // Without a thread of its own: the caller's detector and matcher.
    std::unique_ptr<device::OrbDetector> inlineOrb_;
    std::unique_ptr<device::HammingMatcher> inlineMatcher_;
};

// Verifies the gradual candidates with window samples recorded during the
// single pass, so that the checks decode nothing. The end frames come from
// `recorded` where it learnt them during the pass (may be null); the rest are
// fetched in forward passes over the video: the positions in increasing
// order, split into `threads` runs, each read by its own reader. Each
// record's decision depends on nothing but the record, the cuts and the
// video, so asking the checks first and fetching the end frames afterwards
// gives exactly the decisions of verifying record by record. Returns the
// number of end frames fetched after the pass.
int verifyWithRecordedWindows(std::vector<TransitionProfile>& profile,
                               const std::vector<ShotRecord>& cutShots, GreyFrameReader& windows,
                               const SourceOpener& openSource, int threads, FeatureTools& tools,
                               const GradualRules& rules, const EndFrameRecorder* recorded,
                               ShotDecisions* decisions = nullptr);

}  // namespace shots
