#pragma once
// The keyframe histograms of every frame, computed during the shot stage's
// single pass and kept in an unnamed temporary file, so that the keyframe
// stage can look up the frames it needs without decoding the video again.
// 576 bytes a frame on disk, nothing in memory.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "keyframes/keyframe_histograms.hpp"

namespace keyframes {

class HistogramSpill {
public:
    HistogramSpill();
    ~HistogramSpill();
    HistogramSpill(const HistogramSpill&) = delete;
    HistogramSpill& operator=(const HistogramSpill&) = delete;

    // False when no temporary file could be made; error() says why.
    bool ok() const { return fd_ >= 0 && error_.empty(); }
    const std::string& error() const { return error_; }

    // Describes the frame at 0-based index and stores its histograms. Safe to
    // call from several threads at once, in any order.
    void store(long long index, const cv::Mat& bgr);

    // The histograms of the frames at the given positions; all zeros for a
    // position never stored (not delivered, or past the end).
    std::vector<KeyframeHsv> lookup(const std::vector<long long>& positions) const;

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace keyframes
