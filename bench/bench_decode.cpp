// Decode-only reference: reads every frame of a video through the same reader
// the tool uses (FFmpeg's libraries, BGR frames, the decoder's own threads)
// and prints the frame count and the wall time.
#include <chrono>
#include <cstdio>

#include "video/frame_source.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s VIDEO\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto source = video::openVideo(argv[1]);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    cv::Mat frame;
    long frames = 0;
    while (source->read(frame)) ++frames;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.3f\n", frames, seconds);
    return 0;
}
