// HSV histograms of one keyframe: hue, saturation and value counted
// separately, 48 bins each, every histogram scaled so that its bins sum to 1.
//
// One pass over the pixels: each pixel's hue, saturation and value are
// worked out and counted at once, by raw value, without an HSV image. With
// AVX2 the conversion runs sixteen pixels at a time (the divisions and
// products eight at a time) in the library's own fixed point arithmetic,
// and sixteen pixels of one colour are converted and counted once;
// elsewhere cv::cvtColor converts a strip of rows at a time into a small
// buffer that stays in cache. The raw counts are then summed into the bins
// exactly as cv::calcHist bins 8-bit values, and normalised with the same
// call, so the result is bit for bit that of converting the whole frame with
// cv::cvtColor and taking three cv::calcHist histograms.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "common/hsv_levels.hpp"
#include "common/level_bins.hpp"
#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

// 8-bit hue runs from 0 to 179; saturation and value from 0 to 255, but the
// upper bound of a uniform range is exclusive, so a channel value of 255
// falls outside and is not counted.
constexpr float kHueRange[] = {0.0f, 180.0f};
constexpr float kSaturationValueRange[] = {0.0f, 255.0f};
constexpr int kLevels = hsv::kLevels;

// HSV bytes converted per strip: small enough to stay in the core's cache.
constexpr int kStripBytes = 48 * 1024;
// Copies of the counters, taken in turn pixel by pixel, so that runs of one
// colour do not wait on the same counter.
constexpr int kCounterCopies = 4;
// One copy holds hue, saturation and value counters, 256 each, one after
// the other: a pixel's three counters are found by adding its levels to
// their channel's offset.
constexpr int kCopyCounters = 3 * kLevels;
using Counts = std::array<std::uint32_t, kCounterCopies * kCopyCounters>;

constexpr int counterIndex(int copy, int channel, int level) {
    return copy * kCopyCounters + channel * kLevels + level;
}

using hsv::BinOfLevel;

const BinOfLevel& hueBins() {
    static const BinOfLevel bins = hsv::binsOfLevels(kBins, kHueRange);
    return bins;
}

const BinOfLevel& saturationValueBins() {
    static const BinOfLevel bins = hsv::binsOfLevels(kBins, kSaturationValueRange);
    return bins;
}

// Sums the raw counts of one channel into its bins and normalises them as
// cv::calcHist followed by cv::normalize(NORM_L1) does: integer counts made
// float, then scaled to sum 1. A channel with no pixel in range stays zero.
void binAndNormalise(const Counts& counts, int channel, const BinOfLevel& binOfLevel, float* out) {
    std::array<int, kBins> bins{};
    for (int level = 0; level < kLevels; ++level) {
        const int b = binOfLevel[level];
        if (b == hsv::kOutOfRange) continue;
        for (int copy = 0; copy < kCounterCopies; ++copy)
            bins[b] += static_cast<int>(counts[counterIndex(copy, channel, level)]);
    }
    cv::Mat hist(kBins, 1, CV_32F);
    for (int b = 0; b < kBins; ++b) hist.at<float>(b) = static_cast<float>(bins[b]);
    cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
    const float* h = hist.ptr<float>();
    std::copy(h, h + kBins, out);
}

// Counts with cv::cvtColor converting a strip of rows at a time.
void countWithLibraryConversion(const cv::Mat& bgr, Counts& counts) {
    const int stripRows = std::max(1, kStripBytes / std::max(1, bgr.cols * 3));
    cv::Mat hsv;
    for (int y = 0; y < bgr.rows; y += stripRows) {
        const int rows = std::min(stripRows, bgr.rows - y);
        cv::cvtColor(bgr.rowRange(y, y + rows), hsv, cv::COLOR_BGR2HSV);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* p = hsv.ptr<std::uint8_t>(r);
            int x = 0;
            for (; x + kCounterCopies <= bgr.cols; x += kCounterCopies) {
                for (int copy = 0; copy < kCounterCopies; ++copy, p += 3)
                    for (int channel = 0; channel < 3; ++channel)
                        ++counts[counterIndex(copy, channel, p[channel])];
            }
            for (; x < bgr.cols; ++x, p += 3)
                for (int channel = 0; channel < 3; ++channel) ++counts[counterIndex(0, channel, p[channel])];
        }
    }
}

#if defined(__x86_64__)
// Counts `n` pixels of one colour on the first copy of the counters.
inline void countPixels(const hsv::DivisionTables& t, int b, int g, int r, std::uint32_t n, Counts& counts) {
    const hsv::Levels l = hsv::levelsOf(t, b, g, r);
    counts[counterIndex(0, 0, l.hue)] += n;
    counts[counterIndex(0, 1, l.saturation)] += n;
    counts[counterIndex(0, 2, l.value)] += n;
}

// Each lane's counter offsets: lane i of a half of eight pixels counts on
// copy i % 4; its three counters' indices, computed with the levels, are all
// the scalar loop needs.
struct CounterOffsets {
    __m256i hue, saturation, value;
};

__attribute__((target("avx2"))) inline CounterOffsets counterOffsets() {
    static_assert(kCounterCopies == 4);
    CounterOffsets o;
    o.hue = _mm256_setr_epi32(counterIndex(0, 0, 0), counterIndex(1, 0, 0), counterIndex(2, 0, 0),
                              counterIndex(3, 0, 0), counterIndex(0, 0, 0), counterIndex(1, 0, 0),
                              counterIndex(2, 0, 0), counterIndex(3, 0, 0));
    o.saturation = _mm256_add_epi32(o.hue, _mm256_set1_epi32(kLevels));
    o.value = _mm256_add_epi32(o.hue, _mm256_set1_epi32(2 * kLevels));
    return o;
}

// Stores eight pixels' counter indices.
struct StoreIndices {
    const CounterOffsets& o;
    int (&indices)[3][16];
    __attribute__((target("avx2"), always_inline)) void operator()(int half, __m256i h, __m256i s,
                                                                   __m256i v) const {
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[0] + 8 * half), _mm256_add_epi32(h, o.hue));
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[1] + 8 * half),
                           _mm256_add_epi32(s, o.saturation));
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[2] + 8 * half), _mm256_add_epi32(v, o.value));
    }
};

using GroupIndices = int[3][16];

// Three increments a pixel for a group of sixteen converted pixels.
inline void countGroup(const GroupIndices& indices, Counts& counts) {
    for (int i = 0; i < 16; ++i) {
        ++counts[static_cast<std::size_t>(indices[0][i])];
        ++counts[static_cast<std::size_t>(indices[1][i])];
        ++counts[static_cast<std::size_t>(indices[2][i])];
    }
}

// A group's indices are counted after the next group's conversion is under
// way, so that the increments need not wait for the conversion they follow
// and the two run side by side. Sums do not depend on their order.
__attribute__((target("avx2"))) void countWithAvx2(const cv::Mat& bgr, Counts& counts) {
    const hsv::DivisionTables& t = hsv::divisionTables();
    const hsv::Avx2Constants c = hsv::avx2Constants();
    const CounterOffsets o = counterOffsets();
    alignas(32) int indices[2][3][16];
    int pending = -1;  // the buffer whose group is converted and not yet counted
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        int x = 0;
        for (; x + 16 <= bgr.cols; x += 16, p += 48) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            // Sixteen pixels of one colour: converted and counted once.
            if (hsv::oneColour16(p, a0, a1, a2)) {
                countPixels(t, p[0], p[1], p[2], 16, counts);
                continue;
            }
            const int next = pending == 0 ? 1 : 0;
            hsv::levelsOf16(c, a0, a1, a2, StoreIndices{o, indices[next]});
            if (pending >= 0) countGroup(indices[pending], counts);
            pending = next;
        }
        for (; x < bgr.cols; ++x, p += 3) countPixels(t, p[0], p[1], p[2], 1, counts);
    }
    if (pending >= 0) countGroup(indices[pending], counts);
}
#endif

KeyframeHsv fromCounts(const Counts& counts) {
    KeyframeHsv out{};
    binAndNormalise(counts, 0, hueBins(), out.data());
    binAndNormalise(counts, 1, saturationValueBins(), out.data() + kBins);
    binAndNormalise(counts, 2, saturationValueBins(), out.data() + 2 * kBins);
    return out;
}

}  // namespace

KeyframeHsv describeKeyframe(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    Counts counts = {};
#if defined(__x86_64__)
    if (hsv::hasAvx2()) {
        countWithAvx2(bgr, counts);
        return fromCounts(counts);
    }
#endif
    countWithLibraryConversion(bgr, counts);
    return fromCounts(counts);
}

KeyframeHsv describeKeyframeWithLibraryConversion(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    Counts counts = {};
    countWithLibraryConversion(bgr, counts);
    return fromCounts(counts);
}

}  // namespace keyframes
