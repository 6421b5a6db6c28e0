#pragma once
// The library's 8-bit BGR to HSV conversion (cv::COLOR_BGR2HSV: hue 0 to
// 179, saturation and value 0 to 255), worked out here so that a histogram
// can count a frame's pixels without an HSV image of it: one pixel at a
// time, and with AVX2 sixteen at a time. Both are the library's own fixed
// point arithmetic with 12 fractional bits and its two division tables; the
// tests compare them with cv::cvtColor on every one of the 2^24 colours.
#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <opencv2/core.hpp>

namespace hsv {

constexpr int kLevels = 256;
constexpr int kHueLevels = 180;
constexpr int kShift = 12;
constexpr int kRound = 1 << (kShift - 1);

struct DivisionTables {
    alignas(32) int saturation[kLevels];  // 255 / v
    alignas(32) int hue[kLevels];         // 180 / (6 diff)
    DivisionTables() {
        saturation[0] = hue[0] = 0;
        for (int i = 1; i < kLevels; ++i) {
            saturation[i] = cv::saturate_cast<int>((255 << kShift) / (1.0 * i));
            hue[i] = cv::saturate_cast<int>((kHueLevels << kShift) / (6.0 * i));
        }
    }
};

inline const DivisionTables& divisionTables() {
    static const DivisionTables tables;
    return tables;
}

struct Levels {
    int hue, saturation, value;
};

// One pixel's levels.
inline Levels levelsOf(const DivisionTables& t, int b, int g, int r) {
    const int v = std::max(b, std::max(g, r));
    const int diff = v - std::min(b, std::min(g, r));
    const int vr = v == r ? -1 : 0;
    const int vg = v == g ? -1 : 0;
    const int s = (diff * t.saturation[v] + kRound) >> kShift;
    int h = (vr & (g - b)) + (~vr & ((vg & (b - r + 2 * diff)) + (~vg & (r - g + 4 * diff))));
    h = (h * t.hue[diff] + kRound) >> kShift;
    h += h < 0 ? kHueLevels : 0;
    return {h, s, v};
}

#if defined(__x86_64__)
inline bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The division tables' entries worked out, eight at once, rather than
// gathered from memory, which is slower: the quotient numerator / d rounded
// to the nearest integer, 0 for d = 0. In single precision the quotient is
// off by less than half a unit in its last place, which for numerators below
// 2^20 is less than its distance to the nearest halfway point (at least
// 1 / (2 d)), and an exact halfway quotient is exact in single precision,
// rounded to even as cv::saturate_cast does.
constexpr float kSaturationNumerator = 255 << kShift;
constexpr float kHueNumerator = (kHueLevels << kShift) / 6.0f;
static_assert((kHueLevels << kShift) % 6 == 0);

__attribute__((target("avx2"))) inline __m256i divisionOf(__m256 numerator, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i q = _mm256_cvtps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(d)));
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(d, zero), q);
}

// What the vector conversion keeps in registers.
struct Avx2Constants {
    __m128i b0, b1, b2, g0, g1, g2, r0, r1, r2;
    __m256 saturationNumerator, hueNumerator;
    __m256i round, hueLevels, zero;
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
    c.round = _mm256_set1_epi32(kRound);
    c.hueLevels = _mm256_set1_epi32(kHueLevels);
    c.zero = _mm256_setzero_si256();
    return c;
}

// The levels of sixteen pixels (the 48 bytes a0, a1, a2) in 32-bit lanes,
// handed to `take(half, hue, saturation, value)` eight pixels at a time, in
// order (half 0: pixels 0 to 7).
template <typename Take>
__attribute__((target("avx2"), always_inline)) inline void levelsOf16(const Avx2Constants& c, __m128i a0,
                                                                      __m128i a1, __m128i a2, Take&& take) {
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
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(diff, sdiv), c.round), kShift);
        const __m256i hdiv = divisionOf(c.hueNumerator, diff);
        __m256i h = _mm256_cvtepi16_epi32(hh);
        h = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h, hdiv), c.round), kShift);
        h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(c.zero, h), c.hueLevels));
        take(half, h, s, v);
    }
}

// Whether the 48 bytes at p are sixteen pixels of one colour: every byte
// equals the one three on, read within the 48 bytes.
__attribute__((target("avx2"), always_inline)) inline bool oneColour16(const std::uint8_t* p, __m128i a0,
                                                                       __m128i a1, __m128i a2) {
    const __m128i same0 = _mm_cmpeq_epi8(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)));
    const __m128i same1 = _mm_cmpeq_epi8(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 19)));
    const __m128i same2 = _mm_cmpeq_epi8(a2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 29)));
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(same0, same1), same2)) == 0xffff;
}
#endif

}  // namespace hsv
