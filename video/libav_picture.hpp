#pragma once
// A decoded FFmpeg picture and its conversion to BGR.
#include <memory>

#include "video/frame_source.hpp"
#include "video/libav_handles.hpp"

namespace video {

// How every picture of one stream becomes BGR, fixed by the stream's first
// picture.
struct BgrShape {
    // The first picture's size and pixel format, and the decoder's coded
    // size then: pictures like it are converted at the coded size and cut to
    // the reported size, so the pixels are those OpenCV's reader gives.
    int width = 0;
    int height = 0;
    int format = -1;
    int codedWidth = 0;
    int codedHeight = 0;
    // The size a frame is delivered at before rotation (the stream's size).
    int outWidth = 0;
    int outHeight = 0;
    // Display rotation, clockwise degrees: 0, 90, 180 or 270.
    int rotation = 0;
};

// True when `frame` has the first picture's size and format.
bool sameShape(const AVFrame& frame, const BgrShape& shape);

// Holds its own reference to the decoder's picture, so it stays valid after
// the reader moves on. toBgr may run on any thread, several at once.
class AvPicture final : public DecodedFrame::Picture {
public:
    AvPicture(const AVFrame& frame, std::shared_ptr<const BgrShape> shape);
    // Takes over the reference `frame` holds.
    AvPicture(FramePtr frame, std::shared_ptr<const BgrShape> shape);

    void toBgr(cv::Mat& bgr) const override;
    std::size_t bytes() const override;

private:
    FramePtr frame_;
    std::shared_ptr<const BgrShape> shape_;
};

}  // namespace video
