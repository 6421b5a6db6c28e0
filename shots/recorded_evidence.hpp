#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "shots/frame_features.hpp"
#include "shots/shot_decisions.hpp"
#include "shots/shot_record.hpp"
#include "shots/transition_checks.hpp"
#include "shots/transition_profile.hpp"
#include "video/frame_source.hpp"

namespace shots {

// Opens another reader on the same video (null when it cannot).
using SourceOpener = std::function<std::unique_ptr<video::FrameSource>()>;

// Verifies the gradual candidates with window samples recorded during the
// single pass, so that the checks decode nothing, and fetches the end frames
// of all candidates in forward passes over the video: the positions in
// increasing order, split into `threads` runs, each read by its own reader. Each record's
// decision depends on nothing but the record, the cuts and the video, so
// asking the checks first and fetching the end frames afterwards gives
// exactly the decisions of verifying record by record.
void verifyWithRecordedWindows(std::vector<TransitionProfile>& profile,
                               const std::vector<ShotRecord>& cutShots, GreyFrameReader& windows,
                               const SourceOpener& openSource, int threads, FeatureTools& tools,
                               bool resize, float fx, float fy, float scoreThreshold,
                               float similarityThreshold, ShotDecisions* decisions = nullptr);

}  // namespace shots
