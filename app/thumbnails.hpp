#pragma once
#include <map>
#include <vector>

#include <opencv2/core.hpp>

namespace shotscene {

// A small JPEG picture of a frame, a fixed width wide.
struct Thumbnail {
    std::vector<unsigned char> jpeg;
    int width = 0;
    int height = 0;
};

// Thumbnails by 0-based frame position.
using Thumbnails = std::map<long long, Thumbnail>;

// Scales a BGR frame down (never up) to the thumbnail width and encodes it;
// an empty Thumbnail when the frame is empty or does not encode.
Thumbnail makeThumbnail(const cv::Mat& frame);

}  // namespace shotscene
