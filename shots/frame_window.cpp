// The frame window both transition checks read: one seek, then sequential
// reads, each frame brought to the shot stage's working width and made grey.
#include <opencv2/imgproc.hpp>

#include "shots/transition_checks.hpp"

namespace shots {
namespace {

// Frames wider than this are scaled down to kWorkingWidth pixels wide, the
// same rule as the frame loop uses.
constexpr int kMaxUnscaledWidth = 600;
constexpr double kWorkingWidth = 512.0;

}  // namespace

cv::Size workingSize(int width, int height) {
    if (width <= kMaxUnscaledWidth) return {width, height};
    // cv::resize with a zero size rounds the scaled extents to the nearest
    // integer; this is that same computation.
    const double s = kWorkingWidth / width;
    return {cv::saturate_cast<int>(width * s), cv::saturate_cast<int>(height * s)};
}

cv::Size SourceGreyReader::videoSize() const {
    const video::VideoInfo info = source_.info();
    return {static_cast<int>(info.width), static_cast<int>(info.height)};
}

cv::Mat toWorkingGrey(const cv::Mat& frame, int videoWidth) {
    cv::Mat scaled;
    if (videoWidth > kMaxUnscaledWidth) {
        const double s = kWorkingWidth / videoWidth;
        cv::resize(frame, scaled, cv::Size(0, 0), s, s, cv::INTER_LINEAR);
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
