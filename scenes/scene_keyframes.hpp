#pragma once
#include <array>

#include <opencv2/core.hpp>

#include "keyframes/keyframe_histograms.hpp"

namespace scenes {

constexpr int kSceneKeyframes = 5;
using SceneKeyframeIndices = std::array<int, kSceneKeyframes>;

// Five representative keyframes of the histogram entries begin to end - 1
// (end exclusive, end - begin >= 5): the entries are clustered into five by
// k-means and the member nearest each cluster's centre is taken. Returns
// entry indices in increasing order. The clustering draws from OpenCV's
// generator (cv::theRNG()).
SceneKeyframeIndices selectSceneKeyframes(int begin, int end,
                                          const keyframes::KeyframeHistograms& histograms);

// For each cluster 0 to 4 in order, the row of `data` labelled with it that
// lies nearest to its centre (ties keep the lower row); 0 for a cluster
// without members. labels: one CV_32S per row; centres: one row per cluster.
SceneKeyframeIndices nearestToCentres(const cv::Mat& labels, const cv::Mat& data,
                                      const cv::Mat& centres);

}  // namespace scenes
