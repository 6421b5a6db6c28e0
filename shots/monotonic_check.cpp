// Steady brightness change: the share of coarse grid points whose grey level
// keeps moving one way over a window of frames.
#include <cstdint>

#include "shots/transition_checks.hpp"

namespace shots {
namespace {

// Every tenth row and column of the grey frame is a grid point.
constexpr int kGridStep = 10;
// A point counts when the share of frames that moved its way is above this.
constexpr double kSteadyShare = 0.7;

int gridPointCount(cv::Size size) {
    const int rows = (size.height + kGridStep - 1) / kGridStep;
    const int cols = (size.width + kGridStep - 1) / kGridStep;
    return rows * cols;
}

// Grey levels of the grid points of one frame, in row-major order.
std::vector<std::uint8_t> gridSamples(const cv::Mat& grey) {
    std::vector<std::uint8_t> samples;
    samples.reserve(gridPointCount(grey.size()));
    for (int r = 0; r < grey.rows; r += kGridStep) {
        const std::uint8_t* row = grey.ptr<std::uint8_t>(r);
        for (int c = 0; c < grey.cols; c += kGridStep) samples.push_back(row[c]);
    }
    return samples;
}

// series[t][k] is the level of point k in the t-th frame; every entry holds
// `points` levels. The ratio's divisor is the number of frames, not steps.
float steadyPointFraction(const std::vector<std::vector<std::uint8_t>>& series, int points) {
    const int n = static_cast<int>(series.size());
    if (points <= 0 || n < 2) return 0.0f;
    int counting = 0;
    for (int k = 0; k < points; ++k) {
        int up = 0;
        int down = 0;
        for (int i = 1; i < n; ++i) {
            if (series[i][k] > series[i - 1][k]) ++up;
            if (series[i][k] < series[i - 1][k]) ++down;
        }
        const int steady = up > down ? up : (down > up ? down : 0);
        const float ratio = static_cast<float>(static_cast<double>(steady) / n);
        if (ratio > kSteadyShare) ++counting;
    }
    return static_cast<float>(static_cast<double>(counting) / points);
}

}  // namespace

float monotonicPointFraction(video::FrameSource& source, int first, int end) {
    SourceGreyReader frames(source);
    return monotonicPointFraction(frames, first, end);
}

float monotonicPointFraction(GreyFrameReader& frames, int first, int end) {
    const cv::Size video = frames.videoSize();
    const cv::Size size = workingSize(video.width, video.height);
    // Frames that are not delivered (or come at another size than the video
    // reports) are left out, so every series is shortened alike.
    std::vector<std::vector<std::uint8_t>> series;
    frames.readWindow(first, end - first, [&](const cv::Mat& grey, int) {
        if (grey.size() == size) series.push_back(gridSamples(grey));
    });
    return steadyPointFraction(series, gridPointCount(size));
}

float monotonicPointFraction(const std::vector<cv::Mat>& greys) {
    if (greys.empty()) return 0.0f;
    const cv::Size size = greys.front().size();
    std::vector<std::vector<std::uint8_t>> series;
    series.reserve(greys.size());
    for (const cv::Mat& grey : greys) {
        CV_Assert(grey.type() == CV_8UC1 && grey.size() == size);
        series.push_back(gridSamples(grey));
    }
    return steadyPointFraction(series, gridPointCount(size));
}

}  // namespace shots
