#pragma once
// The keyframe histograms of every frame, computed during the shot stage's
// single pass and kept in an unnamed temporary file, so that the keyframe
// stage can look up the frames it needs without decoding the video again.
// 576 bytes a frame on disk, nothing in memory.
#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/scratch_file.hpp"
#include "keyframes/keyframe_histograms.hpp"

namespace keyframes {

class HistogramSpill {
public:
    HistogramSpill() : file_("keyframes") {}
    HistogramSpill(const HistogramSpill&) = delete;
    HistogramSpill& operator=(const HistogramSpill&) = delete;

    // False when no temporary file could be made or a write failed.
    bool ok() const { return file_.isOpen() && !failed_.load(); }

    // Describes the frame at 0-based index and stores its histograms. Safe to
    // call from several threads at once, in any order.
    void store(long long index, const cv::Mat& bgr);

    // The histograms of the frames at the given positions; all zeros for a
    // position never stored (not delivered, or past the end).
    std::vector<KeyframeHsv> lookup(const std::vector<long long>& positions) const;

private:
    shotscene::ScratchFile file_;
    std::atomic<bool> failed_{false};
};

}  // namespace keyframes
