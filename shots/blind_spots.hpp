#pragma once
// Videos in which the method cannot see boundaries at all, told apart from
// the frame pairs it measured.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shots/frame_similarity.hpp"

namespace shots {

// Why no boundary can be found in a video with these pairs, as a sentence
// to follow the video's quoted name; "" when the pairs can show one.
// - No pair has a single ORB match: a cut is a pair without matches next to
//   one with them, so none is found (frames of 65x65 and smaller have no
//   keypoints at all; plain or repetitive pictures have no match that passes
//   the ratio test). `working` is the size the frames are described at.
// - Every frame is grey (`allGrey`: hasColour found no frame with colour):
//   its hue-saturation histogram has all of its weight at zero saturation,
//   so the histogram agreement, which is what brings the combined
//   similarity down at a cut, stays at 1.
std::string blindSpot(const std::vector<FrameSimilarity>& pairs, cv::Size working, bool allGrey);

// Whether a decoded BGR frame shows any colour: a pixel, of every fourth row
// and column, whose channels differ by more than compression leaves on
// grey footage.
bool hasColour(const cv::Mat& bgr);

}  // namespace shots
