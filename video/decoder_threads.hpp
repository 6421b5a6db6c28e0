#pragma once

namespace video {

// Threads the decoder is given when the caller does not say (readers of
// the exports: stills, clips' thumbnails). The analysis gives its readers a
// share of its own thread budget instead. A decoder that decodes several
// frames at once conceals damage differently with another number of
// threads, so the analysis reads a damaged stream again with threads on
// slices only (ReaderOptions::slicesOnly), which give a single thread's
// frames at every count. Eight keep H.264 up to 1080p decoding at several
// hundred frames a second.
constexpr int kDecoderThreads = 8;
// Each decoder thread holds pictures of its own: frames so large that
// kDecoderThreads of them would pass this many bytes get fewer threads,
// whatever the caller asks for (a 7680 x 4320 video two, about 100 MB each;
// 3840 x 2160 and smaller are not limited).
constexpr double kDecoderBytesPerThread = 128.0 * (1 << 20);
constexpr double kPictureBytesPerPixel = 1.5;  // 8-bit 4:2:0

// The most decoder threads for pictures of width x height (unknown: 0 x 0).
int decoderThreadsFor(int width, int height);

}  // namespace video
