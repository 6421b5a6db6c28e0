// readVideoHeader(): the reader's first look at a video.
#include <string>

#include "shotscene/shotscene.hpp"
#include "video/frame_source.hpp"

namespace libshotscene {

VideoHeader readVideoHeader(const std::string& videoPath) {
    std::string problem;
    const auto source = video::openVideo(videoPath, {}, problem);
    if (source == nullptr) throw Error(Error::Kind::NotAVideo, "\"" + videoPath + "\" " + problem);
    const video::VideoInfo info = source->info();
    return {info.frameCount, info.frameRate};
}

}  // namespace libshotscene
