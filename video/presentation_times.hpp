#pragma once
#include <vector>

#include "video/frame_source.hpp"

namespace video {

// When each of the first `frames` frames the reader passed is shown, in
// seconds after the first frame, from the stream's own timestamps; and in
// `lastDuration`, how long the last of them is shown (0 when unknown). Empty
// when the reader keeps no index or a frame has no timestamp: the stream's
// times are then only those of its rate.
std::vector<double> presentationTimes(const FrameSource& source, long long frames,
                                      double& lastDuration);

}  // namespace video
