// Where the keyframe HSV histograms' time goes: the whole step, and apart
// its two halves on the same frames: the exact conversion alone (sixteen
// pixels' levels worked out and their counter indices stored, nothing
// counted) and the counting alone (three increments a pixel from indices
// worked out beforehand, not timed), beside a plain pass over the picture
// (cv::sum). Sixteen pixels of one colour are converted and counted once in
// every part, as the step does. Processor ms a frame, one thread.
//
// usage: bench_keyframe_parts VIDEO [FRAMES] [ROUNDS]
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "common/hsv_levels.hpp"
#include "keyframes/describe_keyframes.hpp"
#include "video/frame_source.hpp"

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The step's counters: four copies of 3 x 256, lane i of eight on copy i % 4.
constexpr int kCopyCounters = 3 * hsv::kLevels;
constexpr int kCounters = 4 * kCopyCounters;

// What the conversion leaves for the counting: each pixel's three counter
// indices of the groups that are not one colour, and one index triple for
// each group that is.
// Sized once for the frame and never cleared, so that the conversion's
// time holds no filling of memory.
struct Indices {
    std::vector<std::uint16_t> mixed;    // three a pixel
    std::vector<std::uint16_t> uniform;  // three a group of sixteen
    std::size_t mixedUsed = 0, uniformUsed = 0;
};

#if defined(__x86_64__)
struct Offsets {
    __m256i hue, saturation, value;
};

// Eight pixels' three indices as 16-bit lanes: a group of sixteen pixels
// keeps its 16 hue, 16 saturation and 16 value indices side by side.
__attribute__((target("avx2"), always_inline)) inline __m128i packed(__m256i x) {
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(x, x), 0x08));
}

struct StorePacked {
    const Offsets& o;
    std::uint16_t*& m;
    __attribute__((target("avx2"), always_inline)) void operator()(int half, __m256i h, __m256i s,
                                                                   __m256i v) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 8 * half), packed(_mm256_add_epi32(h, o.hue)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 16 + 8 * half),
                         packed(_mm256_add_epi32(s, o.saturation)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + 32 + 8 * half), packed(_mm256_add_epi32(v, o.value)));
        if (half == 1) m += 48;
    }
};

__attribute__((target("avx2"))) void convertOnly(const cv::Mat& bgr, Indices& out) {
    const hsv::DivisionTables& t = hsv::divisionTables();
    const hsv::Avx2Constants c = hsv::avx2Constants();
    Offsets o;
    o.hue = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), _mm256_set1_epi32(kCopyCounters));
    o.saturation = _mm256_add_epi32(o.hue, _mm256_set1_epi32(hsv::kLevels));
    o.value = _mm256_add_epi32(o.hue, _mm256_set1_epi32(2 * hsv::kLevels));
    if (out.mixed.size() < bgr.total() * 3) {
        out.mixed.resize(bgr.total() * 3);
        out.uniform.resize(bgr.total() * 3 / 16 + 3);
    }
    std::uint16_t* m = out.mixed.data();
    std::uint16_t* u = out.uniform.data();
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x + 16 <= bgr.cols; x += 16, p += 48) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            if (hsv::oneColour16(p, a0, a1, a2)) {
                const hsv::Levels l = hsv::levelsOf(t, p[0], p[1], p[2]);
                *u++ = static_cast<std::uint16_t>(l.hue);
                *u++ = static_cast<std::uint16_t>(hsv::kLevels + l.saturation);
                *u++ = static_cast<std::uint16_t>(2 * hsv::kLevels + l.value);
                continue;
            }
            hsv::levelsOf16(c, a0, a1, a2, StorePacked{o, m});
        }
    }
    out.mixedUsed = static_cast<std::size_t>(m - out.mixed.data());
    out.uniformUsed = static_cast<std::size_t>(u - out.uniform.data());
}
#endif

// Three increments a pixel, in the step's order.
void countOnly(const Indices& in, std::vector<std::uint32_t>& counts) {
    std::uint32_t* n = counts.data();
    alignas(32) std::uint16_t i[48];
    for (std::size_t g = 0; g + 48 <= in.mixedUsed; g += 48) {
        std::memcpy(i, in.mixed.data() + g, sizeof i);
        for (int k = 0; k < 16; ++k) {
            ++n[i[k]];
            ++n[i[16 + k]];
            ++n[i[32 + k]];
        }
    }
    for (std::size_t k = 0; k < in.uniformUsed; ++k) n[in.uniform[k]] += 16;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [FRAMES] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int wanted = argc > 2 ? std::atoi(argv[2]) : 30;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    cv::setNumThreads(1);
    std::vector<cv::Mat> frames;
    auto source = video::openVideo(argv[1]);
    if (!source) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    video::DecodedFrame f;
    while (static_cast<int>(frames.size()) < wanted && source->readDecoded(f)) {
        cv::Mat bgr;
        f.toBgr(bgr);
        frames.push_back(bgr.clone());
    }
#if defined(__x86_64__)
    if (frames.empty() || !hsv::hasAvx2()) return 1;
    std::vector<Indices> indices(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) convertOnly(frames[i], indices[i]);
    Indices scratch;
    std::vector<std::uint32_t> counts(kCounters);
    const std::vector<std::pair<const char*, std::function<void(std::size_t)>>> parts = {
        {"keyframe HSV histograms", [&](std::size_t i) { keyframes::describeKeyframe(frames[i]); }},
        {"conversion alone, indices stored", [&](std::size_t i) { convertOnly(frames[i], scratch); }},
        {"counting alone, from indices", [&](std::size_t i) { countOnly(indices[i], counts); }},
        {"a pass over the picture", [&](std::size_t i) { cv::sum(frames[i]); }},
    };
    std::printf("%s: %dx%d, %zu frames, best of %d rounds, processor ms a frame\n", argv[1], frames[0].cols,
                frames[0].rows, frames.size(), rounds);
    for (const auto& part : parts) {
        double best = 1e30;
        for (int r = 0; r < rounds; ++r) {
            const double start = threadSeconds();
            for (std::size_t i = 0; i < frames.size(); ++i) part.second(i);
            best = std::min(best, threadSeconds() - start);
        }
        std::printf("  %-34s %7.3f\n", part.first, 1000.0 * best / static_cast<double>(frames.size()));
    }
    std::size_t mixed = 0, pixels = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        mixed += indices[i].mixedUsed / 3;
        pixels += frames[i].total();
    }
    std::printf("  pixels converted one by one: %.1f %%\n",
                100.0 * static_cast<double>(mixed) / static_cast<double>(pixels));
#endif
    return 0;
}
