#include "video/picture_limit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace video {
namespace {

std::string megapixels(double pixels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f megapixels", pixels / 1e6);
    return text;
}

std::string limitText() {
    const long long limit = affordablePixels();
    std::string text = megapixels(static_cast<double>(limit));
    if (limit == kMaxPicturePixels) text += " (8192x8192)";
    else text += " on this machine's memory";
    return text;
}

}  // namespace

long long affordablePixels() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMaxPicturePixels;
    const double affordable = 0.5 * static_cast<double>(pages) * static_cast<double>(pageSize) / kPeakBytesPerPixel;
    return std::min(kMaxPicturePixels, static_cast<long long>(std::floor(affordable)));
}

std::string pictureSizeProblem(long long width, long long height) {
    if (width <= 0 || height <= 0) return "";
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels <= static_cast<double>(affordablePixels())) return "";
    return "has pictures of " + std::to_string(width) + "x" + std::to_string(height) + " (" +
           megapixels(pixels) + "), more than the " + limitText() +
           " the reader decodes so that its memory stays bounded; scale the video down first "
           "(ffmpeg -i VIDEO -vf scale=-2:4320 SMALLER.mkv)";
}

std::string unknownSizeProblem() {
    return "opened but delivered no frame: its pictures do not decode (a damaged stream, or "
           "pictures larger than the " +
           limitText() + " the reader decodes)";
}

}  // namespace video
