#pragma once
// The per-pair bookkeeping of the shot stage's single pass over the video:
// consecutive frames are compared as they arrive, and a sudden drop of
// similarity is re-checked against the next frame that decodes.
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "device/compute_device.hpp"
#include "shots/frame_features.hpp"
#include "shots/frame_similarity.hpp"
#include "shots/shot_decisions.hpp"

namespace shots {

class ComparisonPool;

class FrameLoop {
public:
    // With compareThreads > 0 the comparisons of consecutive frames (their
    // descriptor matching, the costliest step in frame order) run on that
    // many threads of their own, a bounded number ahead of the in-order
    // bookkeeping; the records are the same either way.
    explicit FrameLoop(device::HammingMatcher& matcher, int compareThreads = 0);
    ~FrameLoop();
    FrameLoop(FrameLoop&&) noexcept;

    // The next frame's features in video order; null for a frame that did not
    // decode (its pair record is all zeros and nothing else changes).
    void addFrame(const FrameFeatures* features);
    // Completes every comparison started. The tables below are complete
    // after it (and at once, without compare threads).
    void finish();
    // Called in frame order each time a frame's pair record is complete.
    void onFrameDone(std::function<void()> done) { frameDone_ = std::move(done); }

    // Frames whose pair records are complete.
    long long framesSeen() const { return framesDone_; }
    std::vector<FrameSimilarity>& pairs() { return pairs_; }
    std::vector<int>& suppressedCuts() { return suppressedCuts_; }
    // Every re-check of a drop: the pair it was made at and its similarity.
    const std::vector<Recheck>& rechecks() const { return rechecks_; }

    // Below this a pair is a cut candidate; the candidate is dropped as a
    // momentary disturbance when the frames on either side match above the
    // re-check threshold.
    static constexpr float kCandidateThreshold = 0.01f;
    static constexpr float kRecheckThreshold = 0.02f;
    // Comparisons started ahead of the bookkeeping, at most.
    static constexpr std::size_t kComparisonsAhead = 64;

private:
    // One frame after the first, waiting for its pair to be booked.
    struct Step {
        bool decoded = false;
        std::optional<FrameFeatures> previous;  // empty: nothing to compare with
        std::optional<FrameFeatures> current;
        std::future<FrameSimilarity> record;
    };
    void book(Step& step);
    void bookReady(std::size_t keepAhead);

    device::HammingMatcher& matcher_;
    std::unique_ptr<ComparisonPool> pool_;
    std::function<void()> frameDone_;
    // Frames with even index go to slot 0, odd to slot 1, so the slot not
    // being written holds the previous frame (or the one two back when the
    // previous frame failed to decode).
    std::optional<FrameFeatures> slots_[2];
    std::deque<Step> steps_;
    std::optional<FrameFeatures> saved_;
    bool pending_ = false;
    long long frames_ = 0;
    long long framesDone_ = 0;
    std::vector<FrameSimilarity> pairs_;
    std::vector<int> suppressedCuts_;
    std::vector<Recheck> rechecks_;
};

}  // namespace shots
