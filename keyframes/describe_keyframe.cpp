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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/imgproc.hpp>

#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

// 8-bit hue runs from 0 to 179; saturation and value from 0 to 255, but the
// upper bound of a uniform range is exclusive, so a channel value of 255
// falls outside and is not counted.
constexpr float kHueRange[] = {0.0f, 180.0f};
constexpr float kSaturationValueRange[] = {0.0f, 255.0f};
constexpr int kLevels = 256;
constexpr int kOutOfRange = -1;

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

using BinOfLevel = std::array<int, kLevels>;

// The bin cv::calcHist puts each 8-bit level in for a 48-bin uniform range,
// asked of cv::calcHist itself, level by level.
BinOfLevel binsOf(const float* range) {
    BinOfLevel bins{};
    const int channels[] = {0};
    const int histSize[] = {kBins};
    const float* ranges[] = {range};
    for (int level = 0; level < kLevels; ++level) {
        const cv::Mat one(1, 1, CV_8UC1, cv::Scalar(level));
        cv::Mat hist;
        cv::calcHist(&one, 1, channels, cv::noArray(), hist, 1, histSize, ranges, true, false);
        bins[level] = kOutOfRange;
        for (int b = 0; b < kBins; ++b)
            if (hist.at<float>(b) != 0.0f) bins[level] = b;
    }
    return bins;
}

const BinOfLevel& hueBins() {
    static const BinOfLevel bins = binsOf(kHueRange);
    return bins;
}

const BinOfLevel& saturationValueBins() {
    static const BinOfLevel bins = binsOf(kSaturationValueRange);
    return bins;
}

// Sums the raw counts of one channel into its bins and normalises them as
// cv::calcHist followed by cv::normalize(NORM_L1) does: integer counts made
// float, then scaled to sum 1. A channel with no pixel in range stays zero.
void binAndNormalise(const Counts& counts, int channel, const BinOfLevel& binOfLevel, float* out) {
    std::array<int, kBins> bins{};
    for (int level = 0; level < kLevels; ++level) {
        const int b = binOfLevel[level];
        if (b == kOutOfRange) continue;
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
// The library's 8-bit conversion (hue 0 to 179) worked in fixed point with
// 12 fractional bits and two division tables, as it does it; written out here
// so that it runs many pixels at a time and never stores the HSV image (the
// table entries worked out by a division rather than gathered from memory,
// which is slower). The tests compare it with cv::cvtColor on every one of
// the 2^24 colours.
constexpr int kHsvShift = 12;
constexpr int kHsvRound = 1 << (kHsvShift - 1);
constexpr int kHueLevels = 180;

struct DivisionTables {
    alignas(32) int saturation[kLevels];  // 255 / v
    alignas(32) int hue[kLevels];         // 180 / (6 diff)
    DivisionTables() {
        saturation[0] = hue[0] = 0;
        for (int i = 1; i < kLevels; ++i) {
            saturation[i] = cv::saturate_cast<int>((255 << kHsvShift) / (1.0 * i));
            hue[i] = cv::saturate_cast<int>((kHueLevels << kHsvShift) / (6.0 * i));
        }
    }
};

const DivisionTables& divisionTables() {
    static const DivisionTables tables;
    return tables;
}

// Counts `n` pixels of one colour on the first copy of the counters.
inline void countPixels(const DivisionTables& t, int b, int g, int r, std::uint32_t n, Counts& counts) {
    const int v = std::max(b, std::max(g, r));
    const int diff = v - std::min(b, std::min(g, r));
    const int vr = v == r ? -1 : 0;
    const int vg = v == g ? -1 : 0;
    const int s = (diff * t.saturation[v] + kHsvRound) >> kHsvShift;
    int h = (vr & (g - b)) + (~vr & ((vg & (b - r + 2 * diff)) + (~vg & (r - g + 4 * diff))));
    h = (h * t.hue[diff] + kHsvRound) >> kHsvShift;
    h += h < 0 ? kHueLevels : 0;
    counts[counterIndex(0, 0, h)] += n;
    counts[counterIndex(0, 1, s)] += n;
    counts[counterIndex(0, 2, v)] += n;
}

// The division tables' entries worked out, eight at once: the quotient
// numerator / d rounded to the nearest integer, 0 for d = 0. In single
// precision the quotient is off by less than half a unit in its last place,
// which for numerators below 2^20 is less than its distance to the nearest
// halfway point (at least 1 / (2 d)), and an exact halfway quotient is
// exact in single precision, rounded to even as cv::saturate_cast does; the
// tests compare every colour with the library's conversion.
constexpr float kSaturationNumerator = 255 << kHsvShift;
constexpr float kHueNumerator = (kHueLevels << kHsvShift) / 6.0f;
static_assert((kHueLevels << kHsvShift) % 6 == 0);

__attribute__((target("avx2"))) inline __m256i divisionOf(__m256 numerator, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i q = _mm256_cvtps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(d)));
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(d, zero), q);
}

// What the vector loop keeps in registers: the byte gathers, the
// divisions' numerators and each lane's counter offsets.
struct Avx2Constants {
    __m128i b0, b1, b2, g0, g1, g2, r0, r1, r2;
    __m256 saturationNumerator, hueNumerator;
    __m256i round, hueLevels, zero, hueCounter, saturationCounter, valueCounter;
};

__attribute__((target("avx2"))) inline Avx2Constants avx2Constants() {
    Avx2Constants c;
    // Gathers the blue, green and red bytes of 16 pixels out of 48 bytes.
    c.b0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    c.b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    c.b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    c.g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    c.g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    c.g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    c.r0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    c.r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    c.r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    c.saturationNumerator = _mm256_set1_ps(kSaturationNumerator);
    c.hueNumerator = _mm256_set1_ps(kHueNumerator);
    c.round = _mm256_set1_epi32(kHsvRound);
    c.hueLevels = _mm256_set1_epi32(kHueLevels);
    c.zero = _mm256_setzero_si256();
    // Lane i of a half of eight pixels counts on copy i % 4; its three
    // counters' indices, computed with the levels, are all the scalar loop
    // needs.
    static_assert(kCounterCopies == 4);
    c.hueCounter = _mm256_setr_epi32(counterIndex(0, 0, 0), counterIndex(1, 0, 0), counterIndex(2, 0, 0),
                                     counterIndex(3, 0, 0), counterIndex(0, 0, 0), counterIndex(1, 0, 0),
                                     counterIndex(2, 0, 0), counterIndex(3, 0, 0));
    c.saturationCounter = _mm256_add_epi32(c.hueCounter, _mm256_set1_epi32(kLevels));
    c.valueCounter = _mm256_add_epi32(c.hueCounter, _mm256_set1_epi32(2 * kLevels));
    return c;
}

// The three counters' indices of sixteen pixels (the 48 bytes a0, a1, a2).
__attribute__((target("avx2"), always_inline)) inline void indicesOf16(const Avx2Constants& c, __m128i a0,
                                                                       __m128i a1, __m128i a2,
                                                                       int (&indices)[3][16]) {
    const __m128i b8 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, c.b0), _mm_shuffle_epi8(a1, c.b1)),
                                    _mm_shuffle_epi8(a2, c.b2));
    const __m128i g8 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, c.g0), _mm_shuffle_epi8(a1, c.g1)),
                                    _mm_shuffle_epi8(a2, c.g2));
    const __m128i r8 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, c.r0), _mm_shuffle_epi8(a1, c.r1)),
                                    _mm_shuffle_epi8(a2, c.r2));
    // The levels, their spread and the hue's numerator of all sixteen
    // pixels in 16-bit lanes; the divisions and products in 32-bit.
    const __m256i b16 = _mm256_cvtepu8_epi16(b8);
    const __m256i g16 = _mm256_cvtepu8_epi16(g8);
    const __m256i r16 = _mm256_cvtepu8_epi16(r8);
    const __m256i v16 = _mm256_max_epi16(b16, _mm256_max_epi16(g16, r16));
    const __m256i diff16 = _mm256_sub_epi16(v16, _mm256_min_epi16(b16, _mm256_min_epi16(g16, r16)));
    const __m256i vr = _mm256_cmpeq_epi16(v16, r16);
    const __m256i vg = _mm256_cmpeq_epi16(v16, g16);
    const __m256i diff2 = _mm256_add_epi16(diff16, diff16);
    const __m256i fromR = _mm256_sub_epi16(g16, b16);
    const __m256i fromG = _mm256_add_epi16(_mm256_sub_epi16(b16, r16), diff2);
    const __m256i fromB = _mm256_add_epi16(_mm256_sub_epi16(r16, g16), _mm256_add_epi16(diff2, diff2));
    const __m256i notR = _mm256_andnot_si256(vr, _mm256_blendv_epi8(fromB, fromG, vg));
    const __m256i h16 = _mm256_add_epi16(_mm256_and_si256(vr, fromR), notR);
    for (int half = 0; half < 2; ++half) {
        const __m128i vh = half == 0 ? _mm256_castsi256_si128(v16) : _mm256_extracti128_si256(v16, 1);
        const __m128i dh = half == 0 ? _mm256_castsi256_si128(diff16) : _mm256_extracti128_si256(diff16, 1);
        const __m128i hh = half == 0 ? _mm256_castsi256_si128(h16) : _mm256_extracti128_si256(h16, 1);
        const __m256i v = _mm256_cvtepu16_epi32(vh);
        const __m256i diff = _mm256_cvtepu16_epi32(dh);
        const __m256i sdiv = divisionOf(c.saturationNumerator, v);
        const __m256i s =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(diff, sdiv), c.round), kHsvShift);
        const __m256i hdiv = divisionOf(c.hueNumerator, diff);
        __m256i h = _mm256_cvtepi16_epi32(hh);
        h = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h, hdiv), c.round), kHsvShift);
        h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(c.zero, h), c.hueLevels));
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[0] + 8 * half),
                           _mm256_add_epi32(h, c.hueCounter));
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[1] + 8 * half),
                           _mm256_add_epi32(s, c.saturationCounter));
        _mm256_store_si256(reinterpret_cast<__m256i*>(indices[2] + 8 * half),
                           _mm256_add_epi32(v, c.valueCounter));
    }
}

__attribute__((target("avx2"))) void countWithAvx2(const cv::Mat& bgr, Counts& counts) {
    const DivisionTables& t = divisionTables();
    const Avx2Constants c = avx2Constants();
    alignas(32) int indices[3][16];
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        int x = 0;
        for (; x + 16 <= bgr.cols; x += 16, p += 48) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            // Sixteen pixels of one colour (every byte equals the one three
            // on, read within the 48 bytes): converted and counted once.
            const __m128i same0 =
                _mm_cmpeq_epi8(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)));
            const __m128i same1 =
                _mm_cmpeq_epi8(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 19)));
            const __m128i same2 =
                _mm_cmpeq_epi8(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 29)));
            if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(same0, same1), same2)) == 0xffff) {
                countPixels(t, p[0], p[1], p[2], 16, counts);
                continue;
            }
            indicesOf16(c, a0, a1, a2, indices);
            for (int i = 0; i < 16; ++i) {
                ++counts[static_cast<std::size_t>(indices[0][i])];
                ++counts[static_cast<std::size_t>(indices[1][i])];
                ++counts[static_cast<std::size_t>(indices[2][i])];
            }
        }
        for (; x < bgr.cols; ++x, p += 3) countPixels(t, p[0], p[1], p[2], 1, counts);
    }
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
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
    if (hasAvx2()) {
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
