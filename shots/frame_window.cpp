// The frame window both transition checks read: one seek, then sequential
// reads, each frame brought to the shot stage's working size and made grey.
#include <opencv2/imgproc.hpp>

#include "shots/frame_features.hpp"
#include "shots/transition_checks.hpp"

namespace shots {

cv::Size workingSize(int width, int height) {
    // cv::resize with a zero size rounds the scaled extents to the nearest
    // integer; this is that same computation, with the frame loop's scale.
    const FrameScale s = frameScaleFor(width, height);
    if (!s.resize) return {width, height};
    return {cv::saturate_cast<int>(width * s.fx), cv::saturate_cast<int>(height * s.fy)};
}

cv::Size SourceGreyReader::videoSize() const {
    const video::VideoInfo info = source_.info();
    return {static_cast<int>(info.width), static_cast<int>(info.height)};
}

cv::Mat toWorkingGrey(const cv::Mat& frame, int videoWidth) {
    cv::Mat scaled;
    const FrameScale s = frameScaleFor(videoWidth, frame.rows);
    if (s.resize) {
        cv::resize(frame, scaled, cv::Size(0, 0), s.fx, s.fy, cv::INTER_LINEAR);
    } else {
        scaled = frame;
    }
    // RGB2GRAY on BGR frames, as everywhere else in the shot stage.
    cv::Mat grey;
    cv::cvtColor(scaled, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

void readGreyWindow(video::FrameSource& source, int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit) {
    const int w = static_cast<int>(source.info().width);
    source.seek(first);
    cv::Mat frame;
    for (int t = 0; t < count; ++t) {
        if (!source.read(frame) || frame.empty()) continue;
        visit(toWorkingGrey(frame, w), t);
    }
}

}  // namespace shots
