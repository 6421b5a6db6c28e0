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

// A decoded BGR frame scaled to the working size (for a video `videoWidth`
// pixels wide) and made grey with the RGB-to-grey code.
cv::Mat toWorkingGrey(const cv::Mat& frame, int videoWidth);

// Reads `count` frames from 0-based position `first`, one seek then
// sequential reads; each delivered frame is scaled to the working size and
// converted to grey, and handed over with its position t in the window.
// Frames not delivered are skipped.
void readGreyWindow(video::FrameSource& source, int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit);

// Where the checks get their grey frames: a window [first, first + count) of
// working-size grey frames, delivered ones only, in order with their position
// t in the window. Either read afresh from a source (one seek, then
// sequential reads) or served from frames read earlier.
class GreyFrameReader {
public:
    virtual ~GreyFrameReader() = default;
    // Width and height the video reports, unscaled.
    virtual cv::Size videoSize() const = 0;
    virtual void readWindow(int first, int count,
                            const std::function<void(const cv::Mat& grey, int t)>& visit) = 0;
};

// GreyFrameReader that reads every window afresh from a frame source.
class SourceGreyReader final : public GreyFrameReader {
public:
    explicit SourceGreyReader(video::FrameSource& source) : source_(source) {}
    cv::Size videoSize() const override;
    void readWindow(int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit) override {
        readGreyWindow(source_, first, count, visit);
    }

private:
    video::FrameSource& source_;
};

// Share of grid points (every tenth row and column) whose grey level moves
// steadily one way over the delivered frames of the window.
float monotonicPointFraction(GreyFrameReader& frames, int first, int end);
float monotonicPointFraction(video::FrameSource& source, int first, int end);
// The same measure over grey frames already at the working size.
float monotonicPointFraction(const std::vector<cv::Mat>& greys);

// Whether the diagonal slice of the window holds a segment with a slope
// strictly between 0.05 and 0.5.
bool hasInclinedSliceLine(GreyFrameReader& frames, int first, int end);
bool hasInclinedSliceLine(video::FrameSource& source, int first, int end);

// Absolute row-to-row difference of a slice (n rows, n >= 2) and its mean
// over n x k elements.
cv::Mat sliceDifference(const cv::Mat& slice, float& mean);

// The parts of the slice check, for a video reported as width x height.
struct SliceGeometry {
    float aspect = 0.0f;      // width / height of the unscaled video
    cv::Size working;         // size of the grey frames (workingSize)
    int samplesPerFrame = 0;  // K: rows 0, 3, 6, ... of a grey frame
    double minLineLength = 0.0;
    double maxLineGap = 0.0;
};
SliceGeometry sliceGeometry(int width, int height);

// The diagonal slice of the window: one row of K diagonal samples per
// delivered frame, in delivery order; rows of frames not delivered stay zero
// at the bottom. N = end - first rows, CV_8U.
cv::Mat diagonalSlice(GreyFrameReader& frames, int first, int end);
cv::Mat diagonalSlice(video::FrameSource& source, int first, int end);

// 255 where the difference is strictly above mean + 2 sigma, else 0.
cv::Mat changeMask(const cv::Mat& difference, float mean);

// Whether a segment (x1, y1, x2, y2) has a slope strictly between 0.05 and
// 0.5; vertical segments never do.
bool isInclinedSegment(const cv::Vec4i& segment);

}  // namespace shots
