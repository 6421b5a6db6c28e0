#pragma once
// What the backends share around OpenCV's ORB: the detector made from the
// compute layer's parameters, and the keypoint layout they hand out.
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "device/compute_device.hpp"

namespace device {

cv::Ptr<cv::ORB> makeOrb(const OrbParams& params);

// Keypoints in the compute layer's layout: a 6 x n float matrix, one column
// per keypoint (x, y, size, angle, response, octave).
cv::Mat keypointLayout(const std::vector<cv::KeyPoint>& keypoints);

}  // namespace device
