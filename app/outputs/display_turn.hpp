#pragma once
// Pictures for people (stills, report thumbnails) show a frame as players
// do. The frames the analysis reads keep the orientation its thresholds were
// tuned on, which turns a quarter-turn rotation tag the other way round; the
// reader says what further turn shows them as players do
// (video::VideoInfo::displayTurn).
#include <opencv2/core.hpp>

namespace shotscene {

// `frame` turned clockwise by `turn` degrees (0 or 180; other values leave
// it as it is).
inline cv::Mat turnedForDisplay(const cv::Mat& frame, int turn) {
    constexpr int kHalfTurn = 180;
    if (turn != kHalfTurn || frame.empty()) return frame;
    cv::Mat turned;
    cv::rotate(frame, turned, cv::ROTATE_180);
    return turned;
}

}  // namespace shotscene
