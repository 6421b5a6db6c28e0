// The shot stage's hue-saturation histogram, from an HSV image (the library
// counts it) or straight from the BGR frame: each pixel's hue and saturation
// worked out as cv::cvtColor does and counted at once, without an HSV image,
// bit for bit the same histogram.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/hsv_levels.hpp"
#include "common/level_bins.hpp"
#include "shots/frame_features.hpp"

namespace shots {
namespace {

// The hue range 0-256 and saturation range 0-180 are what the detector was
// tuned with; 8-bit hue only reaches 179, saturation above 179 falls out.
constexpr int kHueBins = 50;
constexpr int kSaturationBins = 60;
constexpr float kHueRange[] = {0.0f, 256.0f};
constexpr float kSaturationRange[] = {0.0f, 180.0f};

cv::Mat normalised(cv::Mat hist) {
    cv::normalize(hist, hist, 0, 1, cv::NORM_MINMAX, -1, cv::Mat());
    return hist;
}

#if defined(__x86_64__)
using hsv::BinOfLevel;
using hsv::kOutOfRange;

// The vector loop finds a level's bin by a multiplication: the hue's bin is
// hue * 50 / 256 and the saturation's saturation / 3 below 180, as
// floor(level * factor / 2^16). Used only where that is the library's binning
// at every level (checked once).
constexpr int kHueBinFactor = 12800;         // 2^16 * 50 / 256
constexpr int kSaturationBinFactor = 21846;  // 2^16 / 3, rounded up
constexpr int kSaturationLevelsIn = 180;

struct Binning {
    BinOfLevel hue, saturation;
    bool byMultiplication = true;
    Binning()
        : hue(hsv::binsOfLevels(kHueBins, kHueRange)),
          saturation(hsv::binsOfLevels(kSaturationBins, kSaturationRange)) {
        for (int level = 0; level < hsv::kLevels; ++level) {
            const int h = level < hsv::kHueLevels ? (level * kHueBinFactor) >> 16 : hue[level];
            const int s = level < kSaturationLevelsIn ? (level * kSaturationBinFactor) >> 16 : kOutOfRange;
            if (h != hue[level] || s != saturation[level]) byMultiplication = false;
        }
    }
};

const Binning& binning() {
    static const Binning b;
    return b;
}

// Counters: one per (hue bin, saturation bin) and one for pixels out of
// range, in four copies side by side (counter * 4 + copy) that pixels take in
// turn, so that runs of one bin do not wait on the same counter.
constexpr int kCounterCopies = 4;
constexpr int kJointBins = kHueBins * kSaturationBins;
constexpr int kOutCounter = kJointBins;
using Counts = std::vector<std::uint32_t>;

inline int counterOf(const Binning& b, const hsv::Levels& l) {
    const int s = b.saturation[l.saturation];
    return s == kOutOfRange ? kOutCounter : b.hue[l.hue] * kSaturationBins + s;
}

// Stores eight pixels' counter indices (their bins and copy).
struct StoreCounters {
    __m256i hueFactor, saturationFactor, saturationBins, levelsIn, outCounter, copy;
    int* counters;  // sixteen
    __attribute__((target("avx2"), always_inline)) void operator()(int half, __m256i h, __m256i s,
                                                                   __m256i) const {
        // The levels fit the low 16 bits of each lane: the 16-bit high
        // product is the bin.
        const __m256i hb = _mm256_mulhi_epu16(h, hueFactor);
        const __m256i sb = _mm256_mulhi_epu16(s, saturationFactor);
        const __m256i joint = _mm256_add_epi32(_mm256_mullo_epi16(hb, saturationBins), sb);
        const __m256i in = _mm256_cmpgt_epi32(levelsIn, s);
        const __m256i counter = _mm256_blendv_epi8(outCounter, joint, in);
        _mm256_store_si256(reinterpret_cast<__m256i*>(counters + 8 * half),
                           _mm256_or_si256(_mm256_slli_epi32(counter, 2), copy));
    }
};

__attribute__((target("avx2"))) void countWithAvx2(const cv::Mat& bgr, const Binning& b, Counts& counts) {
    const hsv::DivisionTables& t = hsv::divisionTables();
    const hsv::Avx2Constants c = hsv::avx2Constants();
    // A group's counters are counted after the next group's conversion is
    // under way, so that the increments need not wait for the conversion
    // they follow. Sums do not depend on their order.
    alignas(32) int counters[2][16];
    int pending = -1;  // the buffer whose group is converted and not yet counted
    StoreCounters store{_mm256_set1_epi32(kHueBinFactor),
                        _mm256_set1_epi32(kSaturationBinFactor),
                        _mm256_set1_epi32(kSaturationBins),
                        _mm256_set1_epi32(kSaturationLevelsIn),
                        _mm256_set1_epi32(kOutCounter),
                        _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3),
                        counters[0]};
    std::uint32_t* const n = counts.data();
    for (int y = 0; y < bgr.rows; ++y) {
        const std::uint8_t* p = bgr.ptr<std::uint8_t>(y);
        int x = 0;
        for (; x + 16 <= bgr.cols; x += 16, p += 48) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
            if (hsv::oneColour16(p, a0, a1, a2)) {
                n[kCounterCopies * counterOf(b, hsv::levelsOf(t, p[0], p[1], p[2]))] += 16;
                continue;
            }
            const int next = pending == 0 ? 1 : 0;
            store.counters = counters[next];
            hsv::levelsOf16(c, a0, a1, a2, store);
            if (pending >= 0)
                for (const int counter : counters[pending]) ++n[counter];
            pending = next;
        }
        for (; x < bgr.cols; ++x, p += 3)
            ++n[kCounterCopies * counterOf(b, hsv::levelsOf(t, p[0], p[1], p[2]))];
    }
    if (pending >= 0)
        for (const int counter : counters[pending]) ++n[counter];
}
#endif

}  // namespace

cv::Mat hueSaturationHistogram(const cv::Mat& hsv) {
    static constexpr int kChannels[] = {0, 1};
    static constexpr int kBins[] = {kHueBins, kSaturationBins};
    const float* ranges[] = {kHueRange, kSaturationRange};
    cv::Mat hist;
    cv::calcHist(&hsv, 1, kChannels, cv::Mat(), hist, 2, kBins, ranges, true, false);
    return normalised(hist);
}

cv::Mat hueSaturationHistogramOfBgr(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
#if defined(__x86_64__)
    if (hsv::hasAvx2() && binning().byMultiplication) {
        Counts counts(static_cast<std::size_t>(kCounterCopies) * (kJointBins + 1), 0);
        countWithAvx2(bgr, binning(), counts);
        // Whole counts made float, as cv::calcHist leaves them.
        cv::Mat hist(kHueBins, kSaturationBins, CV_32F);
        float* h = hist.ptr<float>();
        for (int bin = 0; bin < kJointBins; ++bin) {
            std::uint32_t total = 0;
            for (int copy = 0; copy < kCounterCopies; ++copy) total += counts[kCounterCopies * bin + copy];
            h[bin] = static_cast<float>(total);
        }
        return normalised(hist);
    }
#endif
    cv::Mat hsvImage;
    cv::cvtColor(bgr, hsvImage, cv::COLOR_BGR2HSV);
    return hueSaturationHistogram(hsvImage);
}

}  // namespace shots
