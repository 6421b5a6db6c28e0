#include "video/frame_source.hpp"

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

}  // namespace video
