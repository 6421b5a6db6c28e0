#pragma once
// Every stage reads video through this layer: frames in order, by exact
// 0-based position, plus what the reader reports about the video.
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace video {

// What the reader reports. The frame count is only an estimate for many
// containers (and 0 when unknown); stages count the frames actually delivered.
struct VideoInfo {
    double frameCount = 0.0;
    double frameRate = 0.0;
    double width = 0.0;
    double height = 0.0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual VideoInfo info() const = 0;

    // Decodes the next frame into `frame` (BGR, 8-bit). On failure returns
    // false and leaves `frame` empty; the position still moves on by one.
    virtual bool read(cv::Mat& frame) = 0;
    // Moves past the next frame without converting it; false when none came.
    virtual bool grab() = 0;
    // The frame last grabbed, converted; false and empty when there is none.
    virtual bool retrieve(cv::Mat& frame) = 0;

    // Makes the next read deliver the frame that sequential reading delivers
    // at 0-based index `position`.
    virtual void seek(long long position) = 0;
    // 0-based index of the frame the next read delivers.
    virtual long long position() const = 0;
};

// Opens a video file; null when the reader cannot open it.
std::unique_ptr<FrameSource> openVideo(const std::string& path);

}  // namespace video
