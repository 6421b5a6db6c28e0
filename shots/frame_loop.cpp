#include "shots/frame_loop.hpp"

namespace shots {

void FrameLoop::addFrame(const FrameFeatures* features) {
    const long long index = frames_++;
    if (index == 0) {
        if (features != nullptr) slots_[0] = *features;
        return;
    }
    const long long i = index - 1;  // the pair (index - 1, index)
    pairs_.emplace_back();
    if (features == nullptr) return;

    std::optional<FrameFeatures>& previous = slots_[i % 2];
    std::optional<FrameFeatures>& current = slots_[index % 2];
    if (!previous) {
        // Nothing to compare with yet (every earlier frame of that slot failed
        // to decode): the pair stays all zeros, and no candidate can start.
        current = *features;
        return;
    }
    current = *features;
    FrameSimilarity& record = pairs_.back();
    record = compareFrames(matcher_, *previous, *current);

    if (pending_) {
        const float r = combinedSimilarity(matcher_, *saved_, *current);
        rechecks_.push_back({static_cast<int>(i), r});
        if (r > kRecheckThreshold) suppressedCuts_.push_back(static_cast<int>(i));
        pending_ = false;
        saved_.reset();
    } else if (record.combined < kCandidateThreshold) {
        saved_ = *previous;
        pending_ = true;
    }
}

}  // namespace shots
