// FrameSource over cv::VideoCapture. Seeking uses the reader's own frame
// positioning, which delivers exactly the frame that sequential reading gives
// at that index on the H.264 MP4 and MKV files checked (tests/video).
#include <cmath>
#include <numeric>
#include <string>

#include <opencv2/videoio.hpp>

#include "video/frame_source.hpp"

namespace video {
namespace {

// Forward seeks up to this many frames read through instead (a common key
// frame interval).
constexpr long long kForwardReadLimit = 250;

constexpr const char kFileProtocol[] = "file:";

// This reader gives the rate as a double only: the NTSC rates are n*1000/1001,
// anything else is taken to a thousandth of a frame per second.
constexpr int kNtscDenominator = 1001;
constexpr int kRateDenominator = 1000;
constexpr double kRateTolerance = 1e-6;

void rateFraction(double rate, int& num, int& den) {
    num = den = 0;
    if (!(rate > 0.0) || rate > 1e6) return;
    for (const int d : {1, kNtscDenominator}) {
        const double n = rate * d;
        if (std::abs(n - std::round(n)) < kRateTolerance * d) {
            num = static_cast<int>(std::round(n));
            den = d;
            return;
        }
    }
    const int n = static_cast<int>(std::round(rate * kRateDenominator));
    const int g = std::gcd(n, kRateDenominator);
    num = n / g;
    den = kRateDenominator / g;
}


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
        rateFraction(v.frameRate, v.frameRateNum, v.frameRateDen);
        const int sarNum = static_cast<int>(capture_.get(cv::CAP_PROP_SAR_NUM));
        const int sarDen = static_cast<int>(capture_.get(cv::CAP_PROP_SAR_DEN));
        if (sarNum > 0 && sarDen > 0) {
            v.sampleAspectNum = sarNum;
            v.sampleAspectDen = sarDen;
        }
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

std::unique_ptr<FrameSource> openVideo(const std::string& path, const ReaderOptions&) {
    auto source = std::make_unique<CaptureSource>(path);
    if (!source->isOpened()) return nullptr;
    return source;
}

}  // namespace video
