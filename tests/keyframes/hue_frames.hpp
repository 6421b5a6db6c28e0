#pragma once
// Small uniform frames told apart by their hue: frame i of hueFrames() puts
// its whole hue histogram into bin i, so an entry shows which frame it
// describes.
#include <set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "keyframes/describe_keyframes.hpp"

namespace hue_frames {

inline cv::Mat uniformFrame(cv::Vec3b bgr, cv::Size size = {32, 24}) {
    return cv::Mat(size, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
}

// A uniform frame whose hue lies in the middle of hue bin `bin` (0 to 47).
inline cv::Mat frameInHueBin(int bin) {
    constexpr double kHueBinWidth = 180.0 / keyframes::kBins;
    const int hue = cvRound((bin + 0.5) * kHueBinWidth);
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(hue, 200, 200));
    cv::Mat bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return uniformFrame(bgr.at<cv::Vec3b>(0, 0));
}

// Frames 0 to count - 1 in hue bins 0 to count - 1; the listed ones are
// empty, i.e. frames that fail to decode.
inline std::vector<cv::Mat> hueFrames(int count, const std::set<int>& undecodable = {}) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(undecodable.count(i) != 0 ? cv::Mat() : frameInHueBin(i));
    return frames;
}

// What an entry shows: the hue bin that holds the whole frame, kZeroEntry for
// an all-zero entry, kMixedEntry for anything else.
constexpr int kZeroEntry = -1;
constexpr int kMixedEntry = -2;

inline int hueBinOf(const keyframes::KeyframeHsv& entry) {
    bool allZero = true;
    for (float v : entry) allZero = allZero && v == 0.0f;
    if (allZero) return kZeroEntry;
    for (int i = 0; i < keyframes::kBins; ++i)
        if (entry[i] == 1.0f) return i;
    return kMixedEntry;
}

inline std::vector<int> hueBinsOf(const std::vector<keyframes::KeyframeHsv>& entries) {
    std::vector<int> bins;
    for (const auto& e : entries) bins.push_back(hueBinOf(e));
    return bins;
}

}  // namespace hue_frames
