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

// The same rule over any kind of frame: read(frame) reads the next one into
// `frame` (false when it failed); visit(index, frame) gets each frame in
// order, a default-made Frame for one that failed inside the stream, and may
// move from it; it returns false to stop reading. Returns the frames
// delivered up to the last one visited.
template <class Frame, class Read, class Visit>
long long readStream(FrameSource& source, Read&& read, Visit&& visit) {
    long long delivered = 0;  // frames up to and including the last decoded one
    long long index = 0;
    int failures = 0;
    Frame frame;
    const bool knowsEnd = source.knowsEnd();
    while (knowsEnd || failures < kMaxConsecutiveReadFailures) {
        if (!read(frame)) {
            if (knowsEnd && source.ended()) break;
            ++failures;
            ++index;
            continue;
        }
        // The failures just before this frame were frames inside the stream.
        for (long long k = delivered; k < index; ++k) {
            Frame none;
            if (!visit(k, none)) return delivered;
        }
        if (!visit(index, frame)) return delivered;
        ++index;
        delivered = index;
        failures = 0;
    }
    return delivered;
}

}  // namespace video
