#pragma once
#include <functional>

#include <opencv2/core.hpp>

#include "video/frame_source.hpp"

namespace video {

// For a reader that cannot tell where its stream ends, a run of this many
// failed reads in a row is taken as the end: a corrupt file can claim far
// more frames than it holds. A reader that knows its end is read to it,
// however many frames in a row fail.
constexpr int kMaxConsecutiveReadFailures = 32;

// Reads the source from its current position to the real end of the stream,
// whatever frame count the container claims. visit(index, frame) is called
// for every frame in order, index counting from 0; a frame that failed to
// decode but was followed by frames that did is visited with an empty Mat.
// Failures that run to the end are not visited. Returns the number of frames
// the stream delivered (last decoded index + 1).
long long readAllFrames(FrameSource& source,
                        const std::function<void(long long index, const cv::Mat& frame)>& visit);

}  // namespace video
