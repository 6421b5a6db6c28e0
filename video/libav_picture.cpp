#include "video/libav_picture.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

#include <opencv2/core.hpp>

extern "C" {
#include <libswscale/swscale.h>
}

namespace video {
namespace {

// The scaler OpenCV's FFmpeg reader uses; at equal sizes it only converts.
constexpr int kScaleFlags = SWS_BICUBIC;
// Row alignment of the BGR buffer, as av_frame_get_buffer is asked for.
constexpr int kBufferAlign = 32;

struct ScalerFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// One thread's scaler for one kind of conversion, kept while the next picture
// asks for the same. The scaler's default colour matrix is used whatever the
// picture names, as OpenCV 4.6's reader does.
class CachedScaler {
public:
    SwsContext* get(int srcW, int srcH, int format, int dstW, int dstH) {
        const int key[] = {srcW, srcH, format, dstW, dstH};
        if (context_ && std::equal(std::begin(key), std::end(key), key_)) return context_.get();
        context_.reset(sws_getContext(srcW, srcH, static_cast<AVPixelFormat>(format), dstW, dstH,
                                      AV_PIX_FMT_BGR24, kScaleFlags, nullptr, nullptr, nullptr));
        if (!context_) throw std::runtime_error("FFmpeg cannot convert this picture format to BGR");
        std::copy(std::begin(key), std::end(key), key_);
        return context_.get();
    }

private:
    std::unique_ptr<SwsContext, ScalerFree> context_;
    int key_[5] = {};
};

// A BGR buffer of one thread, reused while the size stays. Buffers above
// kKeptBufferBytes are made for one picture only: every thread that ever
// converted an 8K picture would otherwise hold 100 MB for good.
constexpr std::size_t kKeptBufferBytes = std::size_t{12} << 20;

FramePtr newBgrFrame(int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    frame->format = AV_PIX_FMT_BGR24;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), kBufferAlign) < 0) throw std::bad_alloc();
    return frame;
}

class BgrBuffer {
public:
    AVFrame& get(int width, int height) {
        if (frame_ && frame_->width == width && frame_->height == height) return *frame_;
        frame_ = newBgrFrame(width, height);
        return *frame_;
    }
    // Drops a buffer too large to keep between pictures.
    void trim() {
        if (frame_ && frame_->buf[0] != nullptr && frame_->buf[0]->size > kKeptBufferBytes) frame_.reset();
    }

private:
    FramePtr frame_;
};

void rotateInto(const cv::Mat& upright, int rotation, cv::Mat& bgr) {
    switch (rotation) {
        case 90: cv::rotate(upright, bgr, cv::ROTATE_90_CLOCKWISE); break;
        case 180: cv::rotate(upright, bgr, cv::ROTATE_180); break;
        case 270: cv::rotate(upright, bgr, cv::ROTATE_90_COUNTERCLOCKWISE); break;
        default: upright.copyTo(bgr); break;
    }
}

// Whether a frame's own memory can take the conversion at the coded size:
// upright, no columns to cut, rows as long and as aligned as the buffer's
// (OpenCV's own allocations are aligned to 64 bytes).
bool convertsInPlace(const BgrShape& s) {
    constexpr int kMatAlign = 64;
    static_assert(kMatAlign % kBufferAlign == 0);
    // Rows below the picture (1080 of 1088 coded) are allocated and left
    // unwritten as in the buffer; only a column cut needs the copy.
    return s.rotation == 0 && s.width == s.codedWidth && s.height <= s.codedHeight &&
           s.outWidth == s.codedWidth && s.outHeight <= s.codedHeight &&
           (3 * s.codedWidth) % kBufferAlign == 0;
}

}  // namespace

bool sameShape(const AVFrame& frame, const BgrShape& shape) {
    return frame.width == shape.width && frame.height == shape.height && frame.format == shape.format;
}

FramePtr cloneFrame(const AVFrame& frame) {
    FramePtr copy(av_frame_clone(&frame));
    if (!copy) throw std::bad_alloc();
    return copy;
}

AvPicture::AvPicture(const AVFrame& frame, std::shared_ptr<const BgrShape> shape)
    : AvPicture(cloneFrame(frame), std::move(shape)) {}

AvPicture::AvPicture(FramePtr frame, std::shared_ptr<const BgrShape> shape)
    : frame_(std::move(frame)), shape_(std::move(shape)) {}

std::size_t AvPicture::bytes() const {
    std::size_t total = 0;
    for (AVBufferRef* buf : frame_->buf)
        if (buf != nullptr) total += buf->size;
    return total;
}

void AvPicture::toBgr(cv::Mat& bgr) const {
    thread_local CachedScaler same;
    thread_local CachedScaler resized;
    thread_local BgrBuffer buffer;
    const BgrShape& s = *shape_;
    const AVFrame& f = *frame_;
    // A first picture smaller than the stream says (a damaged or lying
    // container) is scaled up like a picture of another size: every frame
    // comes at the size the reader reports.
    const bool fits = s.outWidth <= s.codedWidth && s.outHeight <= s.codedHeight;
    if (sameShape(f, s) && fits) {
        // Converted at the coded size into an aligned buffer and cut to the
        // stream's size: the sequence of OpenCV's reader, so the pixels match.
        SwsContext* c = same.get(s.codedWidth, s.codedHeight, s.format, s.codedWidth, s.codedHeight);
        if (convertsInPlace(s)) {
            // The frame's own memory has the buffer's rows, alignment and
            // row length, so the same conversion code writes the same pixels
            // there, and no copy of the frame is made.
            const std::size_t row = std::size_t{3} * static_cast<std::size_t>(s.codedWidth);
            const bool reusable = bgr.u != nullptr && bgr.u->refcount == 1 && bgr.type() == CV_8UC3 &&
                                  bgr.cols == s.codedWidth && bgr.step[0] == row &&
                                  bgr.data == bgr.datastart &&
                                  static_cast<std::size_t>(bgr.datalimit - bgr.datastart) >=
                                      row * static_cast<std::size_t>(s.codedHeight + 1);
            cv::Mat whole;
            if (reusable) {
                whole = bgr;
                whole.adjustROI(0, s.codedHeight - whole.rows, 0, 0);
            } else {
                // A row to spare: vector code may write a little past a row.
                whole.create(s.codedHeight + 1, s.codedWidth, CV_8UC3);
                whole.adjustROI(0, -1, 0, 0);
            }
            uint8_t* dst[4] = {whole.data, nullptr, nullptr, nullptr};
            int dstStride[4] = {static_cast<int>(whole.step[0]), 0, 0, 0};
            sws_scale(c, f.data, f.linesize, 0, f.height, dst, dstStride);
            bgr.release();
            bgr = whole.rowRange(0, std::min(s.outHeight, s.codedHeight));
            return;
        }
        AVFrame& out = buffer.get(s.codedWidth, s.codedHeight);
        sws_scale(c, f.data, f.linesize, 0, f.height, out.data, out.linesize);
        const cv::Mat upright(std::min(s.outHeight, s.codedHeight), std::min(s.outWidth, s.codedWidth),
                              CV_8UC3, out.data[0], static_cast<std::size_t>(out.linesize[0]));
        rotateInto(upright, s.rotation, bgr);
        buffer.trim();
        return;
    }
    // A picture of another size (streams joined end to end) is scaled to the
    // first picture's, so that every frame of the stream compares.
    SwsContext* c = resized.get(f.width, f.height, f.format, s.outWidth, s.outHeight);
    cv::Mat upright(s.outHeight, s.outWidth, CV_8UC3);
    uint8_t* dst[4] = {upright.data, nullptr, nullptr, nullptr};
    int dstStride[4] = {static_cast<int>(upright.step[0]), 0, 0, 0};
    sws_scale(c, f.data, f.linesize, 0, f.height, dst, dstStride);
    rotateInto(upright, s.rotation, bgr);
}

}  // namespace video
