#pragma once
// The two checks that re-examine a gradual-transition candidate on the video:
// steady brightness change on a coarse grid, and a change front crossing the
// picture's diagonal. Both read a window of frames [first, end) afresh.
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "video/frame_source.hpp"

namespace shots {

// Size of the grey frames the checks work on for a video of width w and
// height h: unchanged up to 600 pixels wide, else scaled to 512 pixels wide
// (the size cv::resize gives for the factor 512 / w).
cv::Size workingSize(int width, int height);

// Reads `count` frames from 0-based position `first`, one seek then
// sequential reads; each delivered frame is scaled to the working size and
// converted to grey, and handed over with its position t in the window.
// Frames not delivered are skipped.
void readGreyWindow(video::FrameSource& source, int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit);

// Share of grid points (every tenth row and column) whose grey level moves
// steadily one way over the delivered frames of the window.
float monotonicPointFraction(video::FrameSource& source, int first, int end);
// The same measure over grey frames already at the working size.
float monotonicPointFraction(const std::vector<cv::Mat>& greys);

// Whether the diagonal slice of the window holds a segment with a slope
// strictly between 0.05 and 0.5.
bool hasInclinedSliceLine(video::FrameSource& source, int first, int end);

// Absolute row-to-row difference of a slice (n rows, n >= 2) and its mean
// over n x k elements.
cv::Mat sliceDifference(const cv::Mat& slice, float& mean);

}  // namespace shots
