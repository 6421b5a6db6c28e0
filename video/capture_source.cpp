// FrameSource over cv::VideoCapture. Seeking uses the reader's own frame
// positioning, which delivers exactly the frame that sequential reading gives
// at that index on the H.264 MP4 and MKV files checked (tests/video).
#include <string>

#include <opencv2/videoio.hpp>

#include "video/frame_source.hpp"

namespace video {
namespace {

// Forward seeks up to this many frames read through instead (a common key
// frame interval).
constexpr long long kForwardReadLimit = 250;

constexpr const char kFileProtocol[] = "file:";

class CaptureSource final : public FrameSource {
public:
    // FFmpeg reads every container the tool is meant for; naming it spares the
    // probing of every other backend (and their console noise) on bad input.
    // FFmpeg takes a name with a colon for a protocol ("clip:take2.mp4",
    // "concat:a|b", "http://..."); the file protocol named outright makes any
    // name a local file, opened as it stands.
    explicit CaptureSource(const std::string& path)
        : capture_(std::string(kFileProtocol) + path, cv::CAP_FFMPEG) {}
    bool isOpened() const { return capture_.isOpened(); }

    VideoInfo info() const override {
        VideoInfo v;
        v.frameCount = capture_.get(cv::CAP_PROP_FRAME_COUNT);
        v.frameRate = capture_.get(cv::CAP_PROP_FPS);
        v.width = capture_.get(cv::CAP_PROP_FRAME_WIDTH);
        v.height = capture_.get(cv::CAP_PROP_FRAME_HEIGHT);
        return v;
    }

    bool read(cv::Mat& frame) override {
        ++position_;
        if (!capture_.read(frame) || frame.empty()) {
            frame.release();
            return false;
        }
        return true;
    }

    bool grab() override {
        ++position_;
        grabbed_ = capture_.grab();
        return grabbed_;
    }

    bool retrieve(cv::Mat& frame) override {
        if (!grabbed_ || !capture_.retrieve(frame) || frame.empty()) {
            frame.release();
            return false;
        }
        return true;
    }

    void seek(long long position) override {
        if (position == position_) return;
        // A short way forward is cheaper to read through than to seek: a seek
        // decodes from the key frame before the target anyway.
        if (position > position_ && position - position_ <= kForwardReadLimit) {
            while (position_ < position) grab();
            grabbed_ = false;
            return;
        }
        capture_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(position));
        position_ = position;
        grabbed_ = false;
    }

    long long position() const override { return position_; }

private:
    // cv::VideoCapture::get is not const.
    mutable cv::VideoCapture capture_;
    long long position_ = 0;
    bool grabbed_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> openVideo(const std::string& path) {
    auto source = std::make_unique<CaptureSource>(path);
    if (!source->isOpened()) return nullptr;
    return source;
}

}  // namespace video
