#pragma once
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace shotscene {

// A small JPEG picture of a frame at its display aspect: shown `width` x
// `height` in the page and encoded at that size (kThumbnailDetail 1): three
// to a shot, the page of a long video stays light.
struct Thumbnail {
    std::vector<unsigned char> jpeg;
    int width = 0;
    int height = 0;
};

inline constexpr int kThumbnailDetail = 1;

// Thumbnails by frame number (from 1, as the lists count frames).
using Thumbnails = std::map<long long, Thumbnail>;

// What the report shows of the video itself: thumbnails of the frames of
// reportFramePositions, and the address of the video relative to the page.
struct ReportMedia {
    Thumbnails thumbnails;
    std::string videoHref;
};

// Scales a BGR frame to the thumbnail width (its height, for a portrait
// frame) at its display aspect (stored
// pixels of sampleAspectNum:sampleAspectDen) and encodes it; an empty
// Thumbnail when the frame is empty or does not encode.
// `displayTurn` turns it as players show it (see display_turn.hpp).
Thumbnail makeThumbnail(const cv::Mat& frame, int sampleAspectNum = 1, int sampleAspectDen = 1,
                        int displayTurn = 0);

}  // namespace shotscene
