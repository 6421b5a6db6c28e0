/*
 * Divides a fixed byte budget by one picture's size to cap the decoder's thread count.
 */
#include "video/decoder_threads.hpp"

#include <algorithm>
#include <cmath>

namespace video {

int decoderThreadsFor(int width, int height) {
    const double pictureBytes =
        kPictureBytesPerPixel * std::max(0, width) * static_cast<double>(std::max(0, height));
    if (!(pictureBytes > 0.0)) return kDecoderThreads;
    const double fit = std::floor(kDecoderBytesPerThread / pictureBytes);
    // A picture over the budget floors to 0 yet gets one thread: 16384 x 8192 takes 192 MiB
    // against 128.
    return std::clamp(static_cast<int>(std::min(fit, double(kDecoderThreads))), 1, kDecoderThreads);
}

}  // namespace video
