/*
 * Shrinks one frame to a JPEG held in memory; a result with an empty `jpeg` is how callers learn
 * there is no picture.
 */
#include "app/thumbnails.hpp"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace shotscene {
namespace {

constexpr int kThumbnailWidth = 160;
constexpr int kJpegQuality = 80;

}  // namespace

Thumbnail makeThumbnail(const cv::Mat& frame) {
    Thumbnail thumbnail;
    if (frame.empty()) return thumbnail;
    const int width = std::min(kThumbnailWidth, frame.cols);
    // Whole-number arithmetic: 1920x1080 gives 1080 * 160 / 1920 = 90, and max keeps a very wide
    // frame one row high.
    const int height = std::max(1, frame.rows * width / frame.cols);
    cv::Mat small;
    cv::resize(frame, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    if (!cv::imencode(".jpg", small, thumbnail.jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) {
        thumbnail.jpeg.clear();
        return thumbnail;
    }
    thumbnail.width = width;
    thumbnail.height = height;
    return thumbnail;
}

}  // namespace shotscene
