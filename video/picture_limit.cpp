/*
 * Decides whether a picture is small enough to decode, and words the refusal when it is not. The
 * limit comes from affordablePixels, which is worked out again on each call from the machine's
 * physical memory; both problem texts quote it through pictureLimitText. Separately,
 * stillPictureSize reads dimensions straight from a file's leading bytes, so a caller can pass
 * them to pictureSizeProblem before decoding anything. No state is kept between calls.
 */
#include "video/picture_limit.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace video {
namespace {

std::string megapixels(double pixels) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f megapixels", pixels / 1e6);
    return text;
}

std::string limitText() { return pictureLimitText(); }

// A JPEG's frame header can follow metadata segments of up to 64 KB each.
constexpr std::size_t kHeaderSearchBytes = std::size_t{1} << 20;

long long bigEndian(const unsigned char* p, int bytes) {
    long long v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Width and height sit at offsets 16 and 20, after the 8-byte signature, the chunk length and
// "IHDR". The size test must come first, as it keeps the later reads inside the buffer.
bool pngSize(const std::vector<unsigned char>& h, long long& width, long long& height) {
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (h.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), h.begin()) ||
        std::memcmp(h.data() + 12, "IHDR", 4) != 0)
        return false;
    width = bigEndian(h.data() + 16, 4);
    height = bigEndian(h.data() + 20, 4);
    return true;
}

// The first start-of-frame segment (SOF0 to SOF15 but DHT, JPG and DAC)
// holds precision, height and width.
bool jpegSize(const std::vector<unsigned char>& h, long long& width, long long& height) {
    if (h.size() < 4 || h[0] != 0xff || h[1] != 0xd8) return false;
    std::size_t at = 2;
    while (at + 4 <= h.size()) {
        if (h[at] != 0xff) return false;
        const unsigned char marker = h[at + 1];
        if (marker == 0xff) {  // fill byte
            // Step one byte only, since the next 0xff may itself start the real marker.
            ++at;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(bigEndian(h.data() + at + 2, 2));
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > h.size()) return false;
            height = bigEndian(h.data() + at + 5, 2);
            width = bigEndian(h.data() + at + 7, 2);
            return true;
        }
        if (marker == 0xda || length < 2) return false;  // scan data before any frame header
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 20.
        at += 2 + length;
    }
    return false;
}

}  // namespace

void stillPictureSize(const std::string& path, long long& width, long long& height) {
    width = height = 0;
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> head(kHeaderSearchBytes);
    file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer fails the read but still reports its byte count; an unopened
    // one gives 0, and both parsers reject an empty buffer.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, file.gcount())));
    if (!pngSize(head, width, height) && !jpegSize(head, width, height)) width = height = 0;
}

std::string pictureLimitText() {
    const long long limit = affordablePixels();
    std::string text = megapixels(static_cast<double>(limit));
    if (limit == kMaxPicturePixels)
        text += " (8192x8192)";
    else
        text += " on this machine's memory";
    return text;
}

long long affordablePixels() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMaxPicturePixels;
    // With 2 GiB, half is 1073741824 bytes, which over 24 gives 44739242 pixels; from 3 GiB up the
    // fixed maximum applies. Doubles keep the product from overflowing.
    const double affordable = 0.5 * static_cast<double>(pages) * static_cast<double>(pageSize) / kPeakBytesPerPixel;
    return std::min(kMaxPicturePixels, static_cast<long long>(std::floor(affordable)));
}

std::string pictureSizeProblem(long long width, long long height) {
    // An unknown size, such as the 0 x 0 from stillPictureSize, is not refused here.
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
