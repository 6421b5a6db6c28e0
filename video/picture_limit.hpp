#pragma once
// How large a picture the reader decodes: one picture's memory, through
// decoding, conversion and analysis, stays within what the machine has.
#include <string>

namespace video {

// 8192 x 8192: every 8K format (7680 x 4320, 8192 x 4320) and square
// pictures of that side.
constexpr long long kMaxPicturePixels = 8192LL * 8192;
// Bytes one picture of the stream costs at most while analysed, per pixel:
// the decoder's picture and its reference copies, the BGR frame and the
// workers' copies of it.
constexpr double kPeakBytesPerPixel = 24.0;

// The largest picture, in pixels, the reader decodes on this machine:
// kMaxPicturePixels, or fewer where half the machine's memory would not hold
// kPeakBytesPerPixel bytes for each pixel.
long long affordablePixels();

// That limit in words: "67.1 megapixels (8192x8192)", or the machine's.
std::string pictureLimitText();

// The picture size a PNG or JPEG file names in its header (0 x 0 for any
// other file): FFmpeg learns a still picture's size only by decoding it,
// which is what a picture too large must not need.
void stillPictureSize(const std::string& path, long long& width, long long& height);

// Why pictures of width x height are refused (completes a sentence that
// starts with the quoted path); "" when they are not.
std::string pictureSizeProblem(long long width, long long height);

// Why a stream of unknown picture size delivered nothing: the limit, named,
// among the likely causes.
std::string unknownSizeProblem();

}  // namespace video
