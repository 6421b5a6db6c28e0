#pragma once
// What the two transition checks read of a working-size grey frame: the grid
// (every tenth row and column) and the diagonal (every third row, at column
// floor(row x aspect)). Recorded for every frame during the single pass and
// kept in an unnamed temporary file, they let the checks run on any window
// later without decoding the video again: about 1.6 KB a frame on disk for a
// 16:9 video, nothing in memory.
#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/scratch_file.hpp"
#include "shots/transition_checks.hpp"

namespace shots {

class WindowSampleSpill final : public GreyFrameReader {
public:
    // videoSize: the width and height the video reports.
    explicit WindowSampleSpill(cv::Size videoSize);
    WindowSampleSpill(const WindowSampleSpill&) = delete;
    WindowSampleSpill& operator=(const WindowSampleSpill&) = delete;

    // False when the file could not be made or written, or a frame came at
    // another size than the video reports: the checks must then read the
    // video itself.
    bool usable() const { return file_.isOpen() && usable_.load(); }

    // Records the samples of the decoded frame at 0-based index. Safe to call
    // from several threads at once, in any order.
    void store(long long index, const cv::Mat& bgr);
    // The same from the frame already scaled and made grey (toWorkingGrey).
    void storeGrey(long long index, const cv::Mat& grey);
    // Frames the stream delivered; windows see none at or past it.
    void setFrameCount(int frames) { frameCount_ = frames; }

    cv::Size videoSize() const override { return videoSize_; }
    // Hands out working-size grey frames that hold the recorded samples
    // (every other pixel is zero), for the delivered frames of the window.
    void readWindow(int first, int count,
                    const std::function<void(const cv::Mat& grey, int t)>& visit) override;

private:
    std::vector<cv::Point> samplePoints() const;

    cv::Size videoSize_;
    cv::Size working_;
    std::vector<cv::Point> points_;  // grid points, then diagonal points
    std::size_t recordBytes_ = 0;    // one "delivered" byte, then the samples
    shotscene::ScratchFile file_{"windows"};
    int frameCount_ = 0;
    std::atomic<bool> usable_{true};
};

}  // namespace shots
