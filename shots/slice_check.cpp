// The slice line check: the diagonal samples of every frame of a window,
// stacked frame under frame; a change front that crosses this slice at a
// moderate slope marks a wipe-like transition.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "shots/transition_checks.hpp"

namespace shots {
namespace {

// One diagonal sample is taken on every third row.
constexpr int kRowStep = 3;
// The change mask is enlarged by 5 before the line search; segments must
// span 5/9 of the frame height (in enlarged pixels) and may have gaps of 5/30.
constexpr int kEnlargement = 5;
constexpr int kMinLineDivisor = 9;
constexpr int kMaxGapDivisor = 30;
// Hough transform: 1 pixel, 1 degree, 200 votes.
constexpr double kRho = 1.0;
constexpr double kTheta = CV_PI / 180.0;
constexpr int kVotes = 200;
// Frames per slice column of a front that moves along the diagonal; both
// bounds exclusive, compared in 32-bit floats like the slope itself.
constexpr float kMinSlope = 0.05f;
constexpr float kMaxSlope = 0.5f;

// Spread of the differences about their mean, in float; 0 when there are
// too few differences to divide by one less than their number.
float spread(const cv::Mat& difference, float mean) {
    float sum = 0.0f;
    for (int r = 0; r < difference.rows; ++r) {
        const std::uint8_t* row = difference.ptr<std::uint8_t>(r);
        for (int c = 0; c < difference.cols; ++c) {
            const float d = static_cast<float>(row[c]) - mean;
            sum += d * d;
        }
    }
    const int divisor = difference.rows * difference.cols - 1;
    if (divisor <= 0) return 0.0f;
    return std::sqrt(sum / static_cast<float>(divisor));
}

}  // namespace

SliceGeometry sliceGeometry(int width, int height) {
    SliceGeometry g;
    g.aspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    g.working = workingSize(width, height);
    g.samplesPerFrame = g.working.height > 0 ? (g.working.height + kRowStep - 1) / kRowStep : 0;
    g.minLineLength = static_cast<double>((kEnlargement * g.working.height) / kMinLineDivisor);
    g.maxLineGap = static_cast<double>((kEnlargement * g.working.height) / kMaxGapDivisor);
    return g;
}

cv::Mat diagonalSlice(video::FrameSource& source, int first, int end) {
    SourceGreyReader frames(source);
    return diagonalSlice(frames, first, end);
}

cv::Mat diagonalSlice(GreyFrameReader& frames, int first, int end) {
    const cv::Size video = frames.videoSize();
    const SliceGeometry g = sliceGeometry(video.width, video.height);
    const int n = end > first ? end - first : 0;
    cv::Mat slice = cv::Mat::zeros(n, g.samplesPerFrame, CV_8U);

    // Samples go in row-major order through a cursor over the whole slice, so
    // each delivered frame fills the next row; past the last element they are
    // dropped.
    std::uint8_t* cursor = slice.data;
    std::uint8_t* const stop = slice.data + slice.total();
    frames.readWindow(first, n, [&](const cv::Mat& grey, int) {
        for (int r = 0; r < grey.rows && cursor != stop; r += kRowStep) {
            const float x = static_cast<float>(r) * g.aspect;
            if (!(x >= 0.0f && x < static_cast<float>(grey.cols))) continue;
            *cursor++ = grey.at<std::uint8_t>(r, static_cast<int>(x));
        }
    });
    return slice;
}

cv::Mat sliceDifference(const cv::Mat& slice, float& mean) {
    CV_Assert(slice.type() == CV_8UC1 && slice.rows >= 2);
    cv::Mat difference = cv::Mat::zeros(slice.rows - 1, slice.cols, CV_8U);
    float sum = 0.0f;
    for (int t = 1; t < slice.rows; ++t) {
        const std::uint8_t* cur = slice.ptr<std::uint8_t>(t);
        const std::uint8_t* prev = slice.ptr<std::uint8_t>(t - 1);
        std::uint8_t* out = difference.ptr<std::uint8_t>(t - 1);
        for (int j = 0; j < slice.cols; ++j) {
            out[j] = static_cast<std::uint8_t>(std::abs(cur[j] - prev[j]));
            sum += static_cast<float>(out[j]);
        }
    }
    // The divisor counts the slice's elements, not the difference's.
    const int elements = slice.rows * slice.cols;
    mean = elements > 0 ? sum / static_cast<float>(elements) : 0.0f;
    return difference;
}

cv::Mat changeMask(const cv::Mat& difference, float mean) {
    const float limit = mean + 2.0f * spread(difference, mean);
    cv::Mat mask = cv::Mat::zeros(difference.rows, difference.cols, CV_8U);
    for (int r = 0; r < difference.rows; ++r) {
        const std::uint8_t* in = difference.ptr<std::uint8_t>(r);
        std::uint8_t* out = mask.ptr<std::uint8_t>(r);
        for (int c = 0; c < difference.cols; ++c)
            if (static_cast<float>(in[c]) > limit) out[c] = 255;
    }
    return mask;
}

bool isInclinedSegment(const cv::Vec4i& segment) {
    if (segment[0] == segment[2]) return false;
    const float dy = std::abs(static_cast<float>(segment[3] - segment[1]));
    const float dx = std::abs(static_cast<float>(segment[2] - segment[0]));
    const float slope = dy / dx;
    return slope > kMinSlope && slope < kMaxSlope;
}

bool hasInclinedSliceLine(video::FrameSource& source, int first, int end) {
    SourceGreyReader frames(source);
    return hasInclinedSliceLine(frames, first, end);
}

bool hasInclinedSliceLine(GreyFrameReader& frames, int first, int end) {
    const cv::Size video = frames.videoSize();
    const SliceGeometry g = sliceGeometry(video.width, video.height);
    const cv::Mat slice = diagonalSlice(frames, first, end);
    if (slice.rows < 2 || slice.cols < 1) return false;

    float mean = 0.0f;
    const cv::Mat difference = sliceDifference(slice, mean);
    const cv::Mat mask = changeMask(difference, mean);
    // The bilinear enlargement leaves grey borders; every nonzero pixel
    // counts for the transform, so the result is not thresholded again.
    cv::Mat enlarged;
    const double factor = kEnlargement;
    cv::resize(mask, enlarged, cv::Size(0, 0), factor, factor, cv::INTER_LINEAR);

    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(enlarged, segments, kRho, kTheta, kVotes, g.minLineLength, g.maxLineGap);
    for (const cv::Vec4i& s : segments)
        if (isInclinedSegment(s)) return true;
    return false;
}

}  // namespace shots
