#include "video/sequential_reader.hpp"

namespace video {

long long readAllFrames(FrameSource& source,
                        const std::function<void(long long index, const cv::Mat& frame)>& visit) {
    // The frame's buffer is reused from read to read.
    return readStream<cv::Mat>(
        source, [&source](cv::Mat& frame) { return source.read(frame); },
        [&visit](long long index, cv::Mat& frame) {
            visit(index, frame);
            return true;
        });
}

}  // namespace video
