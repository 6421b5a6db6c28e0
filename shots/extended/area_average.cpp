#include "shots/extended/area_average.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace shots::extended {
namespace {

constexpr int kChannels = 3;

// A pixel's three channels and a fourth lane that is never read. The
// products and sums are single precision, as OpenCV's, and kept apart (no
// fused multiply-add: the build targets plain x86-64).
using Lanes = float __attribute__((vector_size(16)));

Lanes lanesAt(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// As `cv::saturate_cast<uchar>(float)`: to the nearest, halves to even.
std::uint8_t level(float v) { return static_cast<std::uint8_t>(std::clamp(std::lrint(v), 0L, 255L)); }

// A row's levels as floats. The compiler's own loop widens through signed
// words and takes a third longer.
void toFloats(const std::uint8_t* levels, int n, float* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
        const __m128i low = _mm_unpacklo_epi8(b, zero), high = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
        _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
        _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
    }
#endif
    for (; i < n; ++i) out[i] = levels[i];
}

// A pixel (or a row) that a cell covers, and its weight in the cell.
struct Weight {
    int source = 0;
    int cell = 0;
    float alpha = 0.0f;
};

// The pixels of a line of `size` that each of `cells` cells, `scale` pixels
// wide, covers, in the order their products are added: a pixel covered in
// part (by more than a thousandth) counts with that part, as in OpenCV.
std::vector<Weight> weightsAlong(int size, int cells, double scale) {
    constexpr double kSliver = 1e-3;
    std::vector<Weight> weights;
    for (int cell = 0; cell < cells; ++cell) {
        const double from = cell * scale, to = from + scale;
        const double width = std::min(scale, size - from);
        const int last = std::min(static_cast<int>(std::floor(to)), size - 1);
        const int first = std::min(static_cast<int>(std::ceil(from)), last);
        if (first - from > kSliver)
            weights.push_back({first - 1, cell, static_cast<float>((first - from) / width)});
        for (int p = first; p < last; ++p) weights.push_back({p, cell, static_cast<float>(1.0 / width)});
        if (to - last > kSliver)
            weights.push_back(
                {last, cell, static_cast<float>(std::min(std::min(to - last, 1.0), width) / width)});
    }
    return weights;
}

// Whole factors: each cell is fx x fy pixels, summed exactly in integers
// (the order does not matter), the sum scaled in single precision.
void wholeFactorAverage(const cv::Mat& bgr, int fx, int fy, cv::Mat& out) {
    const float scale = 1.f / static_cast<float>(fx * fy);
    const int values = out.cols * fx * kChannels;
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(values));
    for (int cy = 0; cy < out.rows; ++cy) {
        std::fill(columns.begin(), columns.end(), 0U);
        for (int y = cy * fy; y < (cy + 1) * fy; ++y) {
            const std::uint8_t* row = bgr.ptr<std::uint8_t>(y);
            for (int i = 0; i < values; ++i) columns[static_cast<std::size_t>(i)] += row[i];
        }
        std::uint8_t* cells = out.ptr<std::uint8_t>(cy);
        for (int cx = 0; cx < out.cols; ++cx)
            for (int ch = 0; ch < kChannels; ++ch) {
                std::uint32_t sum = 0;
                for (int i = (cx * fx) * kChannels + ch; i < (cx + 1) * fx * kChannels; i += kChannels)
                    sum += columns[static_cast<std::size_t>(i)];
                cells[cx * kChannels + ch] = level(static_cast<float>(static_cast<int>(sum)) * scale);
            }
    }
}

// The weights of a row's pixels: step k of every cell side by side.
struct RowWeights {
    const int* offsets;  // of the pixel's first channel in the row
    const Lanes* alphas;
    std::size_t steps;
    std::size_t cells;
    // Every cell `steps` whole pixels of one weight, one cell after the
    // other (widths that are a multiple of the grid's): nothing to look up.
    bool regular;
};

// Cells taken at once, their sums held in registers.
constexpr std::size_t kBlock = 8;

// A row's products added into the sums of `n` cells from `first` on, each
// cell's in the order of its pixels (n a constant where it is kBlock, so
// that the loop over the cells unrolls).
template <std::size_t kMost>
void addRow(const float* row, const RowWeights& w, std::size_t first, std::size_t n, Lanes* line) {
    Lanes sums[kMost] = {};
    if (w.regular) {
        const Lanes alpha = w.alphas[0];
        const std::size_t stride = w.steps * kChannels;
        const float* p = row + first * stride;
        for (std::size_t k = 0; k < w.steps; ++k, p += kChannels)
            for (std::size_t c = 0; c < n && c < kMost; ++c) sums[c] += lanesAt(p + c * stride) * alpha;
    } else {
        for (std::size_t k = 0; k < w.steps; ++k) {
            const int* offset = w.offsets + k * w.cells + first;
            const Lanes* alpha = w.alphas + k * w.cells + first;
            for (std::size_t c = 0; c < n && c < kMost; ++c) sums[c] += lanesAt(row + offset[c]) * alpha[c];
        }
    }
    std::copy(sums, sums + std::min(n, kMost), line);
}

// Any factors: each row's products are added into its cells' sums in the
// order of the row, then the rows' sums, weighted, into the cells' in the
// order of the rows. The k-th pixel of every cell of a row is taken at once.
void weightedAverage(const cv::Mat& bgr, double scaleX, double scaleY, cv::Mat& out) {
    const std::vector<Weight> across = weightsAlong(bgr.cols, out.cols, scaleX);
    const std::vector<Weight> down = weightsAlong(bgr.rows, out.rows, scaleY);
    const auto cells = static_cast<std::size_t>(out.cols);
    std::vector<int> taken(cells, 0);
    for (const Weight& w : across) ++taken[static_cast<std::size_t>(w.cell)];
    const auto steps = static_cast<std::size_t>(*std::max_element(taken.begin(), taken.end()));
    // A cell of fewer pixels is padded with weight 0: adding +0 leaves its
    // sum as it is.
    std::vector<int> offsets(steps * cells, 0);
    std::vector<Lanes> alphas(steps * cells, Lanes{});
    std::fill(taken.begin(), taken.end(), 0);
    for (const Weight& w : across) {
        const auto cell = static_cast<std::size_t>(w.cell);
        const std::size_t at = static_cast<std::size_t>(taken[cell]++) * cells + cell;
        offsets[at] = w.source * kChannels;
        alphas[at] = Lanes{w.alpha, w.alpha, w.alpha, w.alpha};
    }
    bool regular = across.size() == steps * cells;
    for (std::size_t i = 0; i < across.size() && regular; ++i)
        regular = across[i].source == static_cast<int>(i) && across[i].alpha == across[0].alpha;
    const RowWeights weights{offsets.data(), alphas.data(), steps, cells, regular};
    const int values = bgr.cols * kChannels;
    std::vector<float> row(static_cast<std::size_t>(values) + 1, 0.0f);  // the last pixel's fourth lane
    std::vector<Lanes> line(cells), sums(cells);
    for (std::size_t j = 0; j < down.size(); ++j) {
        const Weight& d = down[j];
        const std::uint8_t* source = bgr.ptr<std::uint8_t>(d.source);
        toFloats(source, values, row.data());
        // The next row comes from memory while this one is summed.
        if (j + 1 < down.size()) {
            const std::uint8_t* next = bgr.ptr<std::uint8_t>(down[j + 1].source);
            constexpr int kLine = 64;
            for (int i = 0; i < values; i += kLine) __builtin_prefetch(next + i);
        }
        std::size_t c = 0;
        for (; c + kBlock <= cells; c += kBlock) addRow<kBlock>(row.data(), weights, c, kBlock, &line[c]);
        for (; c < cells; ++c) addRow<1>(row.data(), weights, c, 1, &line[c]);
        const bool first = j == 0 || down[j - 1].cell != d.cell;
        for (std::size_t c = 0; c < cells; ++c)
            sums[c] = first ? d.alpha * line[c] : sums[c] + d.alpha * line[c];
        if (j + 1 < down.size() && down[j + 1].cell == d.cell) continue;
        std::uint8_t* out_row = out.ptr<std::uint8_t>(d.cell);
        for (std::size_t c = 0; c < cells; ++c)
            for (int ch = 0; ch < kChannels; ++ch)
                out_row[c * kChannels + static_cast<std::size_t>(ch)] = level(sums[c][ch]);
    }
}

}  // namespace

cv::Mat areaAverage(const cv::Mat& bgr, cv::Size cells) {
    cv::Mat out;
    // OpenCV's choice of path, from the same double-precision factors.
    const double scaleX = 1.0 / (static_cast<double>(cells.width) / bgr.cols);
    const double scaleY = 1.0 / (static_cast<double>(cells.height) / bgr.rows);
    const auto fx = static_cast<int>(std::lrint(scaleX)), fy = static_cast<int>(std::lrint(scaleY));
    const bool whole = std::abs(scaleX - fx) < DBL_EPSILON && std::abs(scaleY - fy) < DBL_EPSILON;
    // Halving both ways OpenCV rounds in integers on part of the row: left to it.
    if (bgr.type() != CV_8UC3 || cells.width > bgr.cols || cells.height > bgr.rows || cells.empty() ||
        (whole && fx == 2 && fy == 2)) {
        cv::resize(bgr, out, cells, 0, 0, cv::INTER_AREA);
        return out;
    }
    out.create(cells, CV_8UC3);
    if (whole)
        wholeFactorAverage(bgr, fx, fy, out);
    else
        weightedAverage(bgr, scaleX, scaleY, out);
    return out;
}

}  // namespace shots::extended
