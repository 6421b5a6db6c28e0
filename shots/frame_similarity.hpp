#pragma once
#include <vector>

namespace shots {

// How alike two consecutive frames are; one record per pair, pair i joining
// the frames with 0-based indices i and i + 1.
struct FrameSimilarity {
    float histCorrelation = 0.0f;  // correlation of the hue-saturation histograms
    float histOverlap = 0.0f;      // 1 - Bhattacharyya distance of the histograms
    float matchRatioPrev = 0.0f;   // share of the earlier frame's keypoints matched
    float matchRatioCur = 0.0f;    // the same share of the later frame's keypoints
    float combined = 0.0f;         // |mean histogram agreement|^3 x mean match ratio
};

}  // namespace shots
