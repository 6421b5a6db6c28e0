/*
 * Turns a stored frame as players show it, fits it into a square of 96 pixels at its display
 * aspect, and encodes the result as JPEG. The size is settled before the one resize, so the
 * picture is resampled once. Width and height are filled in only after encoding succeeds, so a
 * failure leaves them at zero.
 */
#include "app/outputs/report/thumbnails.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/outputs/display_turn.hpp"

namespace shotscene {
namespace {

// Sized for the report's grid, three to a shot.
constexpr int kThumbnailWidth = 96;
constexpr int kJpegQuality = 80;
// Sample aspects beyond this are taken for damage and ignored.
constexpr double kMaxSampleAspect = 10.0;

}  // namespace

Thumbnail makeThumbnail(const cv::Mat& stored, int sampleAspectNum, int sampleAspectDen,
                        int displayTurn) {
    Thumbnail thumbnail;
    if (stored.empty()) return thumbnail;
    const cv::Mat frame = turnedForDisplay(stored, displayTurn);
    double aspect = sampleAspectNum > 0 && sampleAspectDen > 0
                        ? static_cast<double>(sampleAspectNum) / sampleAspectDen
                        : 1.0;
    if (aspect > kMaxSampleAspect || aspect < 1.0 / kMaxSampleAspect) aspect = 1.0;
    const double displayWidth = frame.cols * aspect;
    int width = kThumbnailWidth;
    // A 1920 x 1080 frame with square pixels gives 96 x 54. At 1080 x 1920 the height comes to
    // 171, so the branch below fixes the height instead and gives 54 x 96.
    int height = std::max(1, static_cast<int>(std::lround(width * frame.rows / displayWidth)));
    // Portrait frames are as tall as landscape ones are wide.
    if (height > kThumbnailWidth) {
        height = kThumbnailWidth;
        width = std::max(1, static_cast<int>(std::lround(height * displayWidth / frame.rows)));
    }
    cv::Mat small;
    const cv::Size encoded(width * kThumbnailDetail, height * kThumbnailDetail);
    // Area averaging limits aliasing when shrinking; linear interpolation serves for enlarging.
    cv::resize(frame, small, encoded, 0, 0,
               encoded.width < frame.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    if (!cv::imencode(".jpg", small, thumbnail.jpeg, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality})) {
        thumbnail.jpeg.clear();
        return thumbnail;
    }
    thumbnail.width = width;
    thumbnail.height = height;
    return thumbnail;
}

}  // namespace shotscene
