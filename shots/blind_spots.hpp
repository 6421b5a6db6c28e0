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
//   keypoints at all). `working` is the size the frames are described at.
// - Every pair has the same hue-saturation histogram on both sides (grey
//   or single-colour content): the histogram agreement, which is what
//   brings the combined similarity down at a cut, stays at 1.
std::string blindSpot(const std::vector<FrameSimilarity>& pairs, cv::Size working);

}  // namespace shots
