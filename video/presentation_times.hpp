#pragma once
#include <vector>

#include "video/frame_source.hpp"

namespace video {

// When each of the first `frames` frames of `index` is shown, in seconds
// after the first frame, from the stream's own timestamps; and in
// `lastDuration`, how long the last of them is shown, up to `lastFrameEnd`
// (the end of the stream's last frame, seconds after the first; 0 when
// unknown). Empty when a frame has no timestamp: the stream's times are then
// only those of its rate.
std::vector<double> presentationTimes(const FrameIndex& index, long long frames,
                                      double lastFrameEnd, double& lastDuration);

}  // namespace video
