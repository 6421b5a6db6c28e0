// Cost and exactness of fetching frames after the pass: reads the video once
// (hashing every frame), then fetches frames at scattered positions in a
// shuffled order, each by seek and read, as the checks and the keyframe stage
// do. Prints the frames, the fetches, how many gave the frame sequential
// reading gave at that number, and the mean wall time per fetched frame.
//
// usage: bench_seek VIDEO [FETCHES]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "video/frame_source.hpp"

namespace {

std::uint64_t hashOf(const cv::Mat& frame) {
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < frame.rows; ++y) {
        const unsigned char* row = frame.ptr(y);
        for (std::size_t x = 0; x < frame.cols * frame.elemSize(); x += 7) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [FETCHES]\n", argv[0]);
        return 2;
    }
    const int fetches = argc > 2 ? std::atoi(argv[2]) : 60;
    const auto source = video::openVideo(argv[1]);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint64_t> hashes;
    cv::Mat frame;
    while (source->read(frame)) hashes.push_back(hashOf(frame));
    const long long n = static_cast<long long>(hashes.size());
    if (n == 0) return 1;
    std::vector<long long> positions;
    for (int i = 0; i < fetches; ++i) positions.push_back(n * i / fetches + (i * 7) % 5);
    std::mt19937 random(3);
    std::shuffle(positions.begin(), positions.end(), random);
    int exact = 0, done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long long p : positions) {
        if (p >= n) continue;
        ++done;
        source->seek(p);
        if (source->read(frame) && hashOf(frame) == hashes[p]) ++exact;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames %lld, fetches %d, exact %d, %.2f ms per fetched frame\n", n, done, exact,
                1000.0 * seconds / std::max(done, 1));
    return 0;
}
