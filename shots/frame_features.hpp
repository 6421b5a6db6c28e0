#pragma once
// How the shot stage describes a frame (a hue-saturation histogram and ORB
// features) and how it measures two frames against each other.
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

#include "device/compute_device.hpp"
#include "shots/frame_similarity.hpp"

namespace shots {

// What the shot stage keeps of one frame.
struct FrameFeatures {
    cv::Mat histogram;          // 50 x 60 bins (hue, saturation), min-max normalised
    device::OrbFeatures orb;    // keypoints and descriptors, on the device
};

// The detector and matcher of one thread of work, and the device they use.
struct FeatureTools {
    device::ComputeDevice& device;
    device::OrbDetector& orb;
    device::HammingMatcher& matcher;
};

// Scale applied before description: frames wider than 600 pixels are brought
// to 512 pixels wide, and to at least one pixel high (when the height is
// given).
struct FrameScale {
    bool resize = false;
    double fx = 1.0;
    double fy = 1.0;
};
FrameScale frameScaleFor(double frameWidth, double frameHeight = 0.0);

// Hue-saturation histogram of an 8-bit HSV image: 50 bins of hue over 0 to
// 256 and 60 of saturation over 0 to 180, min-max normalised to [0, 1].
cv::Mat hueSaturationHistogram(const cv::Mat& hsv);
// The same histogram of an 8-bit BGR image, bit for bit that of its HSV
// conversion by cv::cvtColor.
cv::Mat hueSaturationHistogramOfBgr(const cv::Mat& bgr);

// Describes a decoded BGR frame: scaled on the device when `scale` says so,
// then HSV histogram and ORB on the grey image. The grey image is made with
// the RGB-to-grey code on the BGR frame, as throughout the stage; when
// `grey` is given it receives a host copy of it.
FrameFeatures describeFrame(FeatureTools& tools, const cv::Mat& bgr, const FrameScale& scale,
                            cv::Mat* grey = nullptr);

// The same description on the host, for frames handled outside the device
// path (the first frame at full size; end frames of transitions).
FrameFeatures describeFrameOnHost(FeatureTools& tools, const cv::Mat& bgr);

// Nearest-neighbour matches of query in train that pass the ratio test
// (nearest at most 0.8 times the second nearest).
unsigned countGoodMatches(device::HammingMatcher& matcher, const device::DeviceMat* query,
                          const device::DeviceMat* train);

// goodCount / keypointCount as a float (a count of 0 counts as 1); a ratio
// above 1 becomes 0.
float matchRatio(unsigned goodCount, int keypointCount);

// Mean of the histograms' correlation and their 1 - Bhattacharyya distance.
double histogramAgreement(const cv::Mat& histogramA, const cv::Mat& histogramB);

// Writes matchRatioPrev and matchRatioCur of pairs[i] from the earlier and
// later frame's features.
void matchRatios(device::HammingMatcher& matcher, const device::OrbFeatures& previous,
                 const device::OrbFeatures& current, std::vector<FrameSimilarity>& pairs,
                 std::size_t i);

// |agreement|^3 x mean match ratio of two frames that need not be neighbours
// (a is the earlier frame, the query side).
float combinedSimilarity(device::HammingMatcher& matcher, const FrameFeatures& a,
                         const FrameFeatures& b);

// The full record of a pair of consecutive frames.
FrameSimilarity compareFrames(device::HammingMatcher& matcher, const FrameFeatures& previous,
                              const FrameFeatures& current);

}  // namespace shots
