/*
 * Keeps one fixed-size record per frame, so index times record size gives its place in the file
 * and frames can be stored in any order. Storing picks the grey values at points_; reading paints
 * them back at the same points on a black frame. setFrameCount has to come before readWindow,
 * because the count starts at 0 and windows would come out empty.
 */
#include "shots/window_samples.hpp"

namespace shots {
namespace {

// The sampling steps of the two checks.
constexpr int kGridStep = 10;
constexpr int kDiagonalRowStep = 3;

}  // namespace

WindowSampleSpill::WindowSampleSpill(cv::Size videoSize)
    : videoSize_(videoSize), working_(workingSize(videoSize.width, videoSize.height)) {
    points_ = samplePoints();
    // A 1920x1080 video works at 512x288: 29 x 52 grid points and 96 diagonal ones, plus the flag,
    // make 1605 bytes.
    recordBytes_ = 1 + points_.size();
}

std::vector<cv::Point> WindowSampleSpill::samplePoints() const {
    std::vector<cv::Point> points;
    for (int r = 0; r < working_.height; r += kGridStep)
        for (int c = 0; c < working_.width; c += kGridStep) points.emplace_back(c, r);
    // The diagonal exactly as the slice check visits it.
    const float aspect = sliceGeometry(videoSize_.width, videoSize_.height).aspect;
    for (int r = 0; r < working_.height; r += kDiagonalRowStep) {
        const float x = static_cast<float>(r) * aspect;
        // Written as a negation so that a NaN column is skipped too. Row 30 at 16:9 gives 53.3,
        // hence column 53.
        if (!(x >= 0.0f && x < static_cast<float>(working_.width))) continue;
        points.emplace_back(static_cast<int>(x), r);
    }
    return points;
}

void WindowSampleSpill::store(long long index, const cv::Mat& bgr) {
    storeGrey(index, toWorkingGrey(bgr, videoSize_.width));
}

void WindowSampleSpill::storeGrey(long long index, const cv::Mat& grey) {
    if (!file_.isOpen() || index < 0) return;
    if (grey.size() != working_ || grey.type() != CV_8UC1) {
        usable_ = false;
        return;
    }
    std::vector<unsigned char> record(recordBytes_);
    // Tells a stored black frame from a hole.
    record[0] = 1;
    for (std::size_t i = 0; i < points_.size(); ++i)
        record[1 + i] = grey.at<unsigned char>(points_[i]);
    if (!file_.writeAt(index * static_cast<long long>(recordBytes_), record.data(), record.size()))
        usable_ = false;
}

void WindowSampleSpill::readWindow(int first, int count,
                                   const std::function<void(const cv::Mat& grey, int t)>& visit) {
    std::vector<unsigned char> record(recordBytes_);
    for (int t = 0; t < count; ++t) {
        const long long p = static_cast<long long>(first) + t;
        if (p < 0 || p >= frameCount_) continue;
        // A hole (a frame never stored) reads as zeros: not delivered.
        if (!file_.readAt(p * static_cast<long long>(recordBytes_), record.data(), record.size()) ||
            record[0] == 0)
            continue;
        // A new Mat for each frame, so one the visitor keeps is not overwritten by the next.
        cv::Mat grey = cv::Mat::zeros(working_, CV_8UC1);
        for (std::size_t i = 0; i < points_.size(); ++i)
            grey.at<unsigned char>(points_[i]) = record[1 + i];
        visit(grey, t);
    }
}

}  // namespace shots
