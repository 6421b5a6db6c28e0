#pragma once
#include <vector>

#include "shots/frame_similarity.hpp"

namespace shots {

// Per pair of consecutive frames (indexed like FrameSimilarity): the smoothed
// similarity curve, its valleys and the gradual-transition candidates.
struct TransitionProfile {
    float smoothed = 0.0f;      // 11-pair moving average of combined; fixed ends
    float slope = 0.0f;         // smoothed[k] - smoothed[k - 1]
    float valleyDepth = 0.0f;   // at a strict local minimum: descent + ascent
    float leftPeak = 0.0f;      // at a local minimum: top of the descent before it
    float rightPeak = 0.0f;     // at a local minimum: top of the ascent after it
    float gradualScore = 0.0f;  // at a candidate's centre: sum of its valley depths
    float gradualStart = 0.0f;  // candidate's first frame (0-based), -1 when rejected
    float gradualEnd = 0.0f;    // candidate's last frame (0-based), -1 when rejected
};

// Builds the profile of a video's N - 1 pair records: smoothing, slopes,
// valleys and gradual candidates. Needs at least 5 records (N >= 6).
std::vector<TransitionProfile> buildTransitionProfile(const std::vector<FrameSimilarity>& pairs);

// The records of a profile of pairCount records whose smoothed value is a
// measured moving average, first ... last; the others hold the fixed end
// values. first > last when there is none.
struct MeasuredRange {
    int first = 0;
    int last = -1;
};
MeasuredRange measuredAverageRange(int pairCount);

}  // namespace shots
