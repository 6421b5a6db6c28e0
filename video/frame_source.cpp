#include "video/frame_source.hpp"

#include <cmath>
#include <limits>

namespace video {
namespace {

// A picture that is already BGR: what readers without a separate
// conversion step hand out.
class BgrPicture final : public DecodedFrame::Picture {
public:
    explicit BgrPicture(cv::Mat bgr) : bgr_(std::move(bgr)) {}
    void toBgr(cv::Mat& bgr) const override { bgr_.copyTo(bgr); }
    std::size_t bytes() const override { return bgr_.total() * bgr_.elemSize(); }

private:
    cv::Mat bgr_;
};

}  // namespace

bool FrameSource::readDecoded(DecodedFrame& frame) {
    cv::Mat bgr;
    if (!read(bgr)) {
        frame.release();
        return false;
    }
    // read() may hand out the reader's own buffer: keep a copy of our own.
    frame = DecodedFrame(std::make_shared<BgrPicture>(bgr.clone()));
    return true;
}

double indexedFrameTime(const FrameIndex& index, long long i) {
    if (!index.timesUsable || i < 0 || i >= static_cast<long long>(index.entries.size()) ||
        index.entries.front().pts == FrameIndex::kNoTime ||
        index.entries[static_cast<std::size_t>(i)].pts == FrameIndex::kNoTime ||
        index.timeBaseNum <= 0 || index.timeBaseDen <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    const double tb = static_cast<double>(index.timeBaseNum) / index.timeBaseDen;
    return static_cast<double>(index.entries[static_cast<std::size_t>(i)].pts -
                               index.entries.front().pts) *
           tb;
}

double FrameSource::frameTime(long long index) const {
    const double rate = info().frameRate;
    if (!(rate > 0.0) || !std::isfinite(rate)) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(index) / rate;
}

}  // namespace video
