#pragma once
// The per-pair bookkeeping of the shot stage's single pass over the video:
// consecutive frames are compared as they arrive, and a sudden drop of
// similarity is re-checked against the next frame that decodes.
#include <optional>
#include <vector>

#include "device/compute_device.hpp"
#include "shots/frame_features.hpp"
#include "shots/frame_similarity.hpp"
#include "shots/shot_decisions.hpp"

namespace shots {

class FrameLoop {
public:
    explicit FrameLoop(device::HammingMatcher& matcher) : matcher_(matcher) {}

    // The next frame's features in video order; null for a frame that did not
    // decode (its pair record is all zeros and nothing else changes).
    void addFrame(const FrameFeatures* features);

    long long framesSeen() const { return frames_; }
    std::vector<FrameSimilarity>& pairs() { return pairs_; }
    std::vector<int>& suppressedCuts() { return suppressedCuts_; }
    // Every re-check of a drop: the pair it was made at and its similarity.
    const std::vector<Recheck>& rechecks() const { return rechecks_; }

    // Below this a pair is a cut candidate; the candidate is dropped as a
    // momentary disturbance when the frames on either side match above the
    // re-check threshold.
    static constexpr float kCandidateThreshold = 0.01f;
    static constexpr float kRecheckThreshold = 0.02f;

private:

    device::HammingMatcher& matcher_;
    // Frames with even index go to slot 0, odd to slot 1, so the slot not
    // being written holds the previous frame (or the one two back when the
    // previous frame failed to decode).
    std::optional<FrameFeatures> slots_[2];
    std::optional<FrameFeatures> saved_;
    bool pending_ = false;
    long long frames_ = 0;
    std::vector<FrameSimilarity> pairs_;
    std::vector<int> suppressedCuts_;
    std::vector<Recheck> rechecks_;
};

}  // namespace shots
