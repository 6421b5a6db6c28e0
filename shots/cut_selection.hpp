#pragma once
#include <vector>

#include "shots/frame_similarity.hpp"
#include "shots/shot_decisions.hpp"
#include "shots/shot_record.hpp"
#include "shots/transition_profile.hpp"

namespace shots {

// Abrupt cuts from the pair table of a video of frameCount frames (>= 2):
// the shots between them, keyframes placed, covering 1 ... frameCount.
// suppressedCuts are the frame loop's momentary-disturbance marks. With
// `decisions`, every drop of similarity and what became of it is recorded.
std::vector<ShotRecord> detectCuts(const std::vector<FrameSimilarity>& pairs, int frameCount,
                                   float cutThreshold, float frameRate,
                                   std::vector<int> suppressedCuts,
                                   ShotDecisions* decisions = nullptr);

// Joins the cut shots' ends with the confirmed gradual candidates of the
// profile (score above scoreThreshold, 13 or more frames from every boundary
// already listed) into the final, sorted shot list. With `decisions`, what
// became of every candidate still standing is recorded.
std::vector<ShotRecord> mergeShotBoundaries(const std::vector<ShotRecord>& cutShots,
                                            const std::vector<TransitionProfile>& profile,
                                            int frameCount, float scoreThreshold,
                                            ShotDecisions* decisions = nullptr);

}  // namespace shots
