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

// A confirmed gradual transition that became a shot boundary: the shot
// before it ends at frame `boundary`, and the transition's own frames are
// first ... last (all counted from 1, inside the video, first <= boundary <
// last), so that an editor can rebuild it.
struct GradualTransition {
    int boundary = 0;
    int first = 0;
    int last = 0;
};

// Joins the cut shots' ends with the confirmed gradual candidates of the
// profile (score above scoreThreshold, 13 or more frames from every boundary
// already listed) into the final, sorted shot list. When `transitions` is
// given, it receives the candidates that became boundaries, in frame order.
// With `decisions`, what became of every candidate still standing is
// recorded.
std::vector<ShotRecord> mergeShotBoundaries(const std::vector<ShotRecord>& cutShots,
                                            const std::vector<TransitionProfile>& profile,
                                            int frameCount, float scoreThreshold,
                                            std::vector<GradualTransition>* transitions = nullptr,
                                            ShotDecisions* decisions = nullptr);

}  // namespace shots
