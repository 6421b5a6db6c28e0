/*
 * Explains why a whole video may yield no cuts, from its measured frame pairs and from whether its
 * frames showed colour. hasColour judges a single frame; blindSpot takes the verdict over all
 * frames as allGrey and turns it, or a complete lack of matches, into a sentence.
 */
#include "shots/blind_spots.hpp"

#include <algorithm>

#include <opencv2/core.hpp>

namespace shots {
namespace {

// Channels of a grey pixel differ by at most this after lossy compression.
constexpr int kGreySpread = 16;
// Every this many rows and columns are looked at.
constexpr int kColourStride = 4;

}  // namespace

bool hasColour(const cv::Mat& bgr) {
    // Other pixel layouts, an empty image included, count as having no colour.
    if (bgr.type() != CV_8UC3) return false;
    for (int y = 0; y < bgr.rows; y += kColourStride) {
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < bgr.cols; x += kColourStride) {
            const cv::Vec3b& p = row[x];
            const int high = std::max({p[0], p[1], p[2]});
            const int low = std::min({p[0], p[1], p[2]});
            // Channels 120, 130, 136 differ by 16 and still pass as grey; with 137 the pixel
            // counts as colour and ends the search.
            if (high - low > kGreySpread) return true;
        }
    }
    return false;
}

std::string blindSpot(const std::vector<FrameSimilarity>& pairs, cv::Size working, bool allGrey) {
    // all_of is true for an empty list, so without this a video with no pairs would be reported as
    // having no matches.
    if (pairs.empty()) return "";
    const auto noMatch = [](const FrameSimilarity& p) {
        return p.matchRatioPrev + p.matchRatioCur == 0.0f;
    };
    if (std::all_of(pairs.begin(), pairs.end(), noMatch))
        return "no boundary can be found: no two frames share a single ORB feature match (frames of " +
               std::to_string(working.width) + "x" + std::to_string(working.height) +
               " pixels as analysed are too small, plain or repetitive for ORB features), without "
               "which the method finds none";
    if (allGrey)
        return "cuts can hardly be found: every frame is grey, so its hue-saturation histogram, "
               "which is what marks a change of picture, is the same throughout, and ORB matches "
               "alone seldom fall low enough";
    return "";
}

}  // namespace shots
