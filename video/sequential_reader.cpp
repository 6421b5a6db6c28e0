#include "video/sequential_reader.hpp"

namespace video {

long long readAllFrames(FrameSource& source,
                        const std::function<void(long long index, const cv::Mat& frame)>& visit) {
    long long delivered = 0;  // frames up to and including the last decoded one
    long long index = 0;
    int failures = 0;
    cv::Mat frame;
    const cv::Mat none;
    const bool knowsEnd = source.knowsEnd();
    while (knowsEnd || failures < kMaxConsecutiveReadFailures) {
        if (!source.read(frame)) {
            if (knowsEnd && source.ended()) break;
            ++failures;
            ++index;
            continue;
        }
        // The failures just before this frame were frames inside the stream.
        for (long long k = delivered; k < index; ++k) visit(k, none);
        visit(index, frame);
        ++index;
        delivered = index;
        failures = 0;
    }
    return delivered;
}

}  // namespace video
