#pragma once
#include <string>

namespace batch {

// What the container says of a video, read from its header alone: the
// duration in seconds and the frame rate of its video stream (each -1 when
// it does not say, or the file is no video).
struct VideoFacts {
    double seconds = -1;
    double fps = -1;
};
VideoFacts probeVideo(const std::string& path);

}  // namespace batch
