/*
 * Reduces each frame to a small grid of average colours and measures how two such grids differ:
 * directly, under a shift, by the cells they share, or after a change of tone is fitted away.
 * Wherever a shift is involved, cell (y, x) of a is laid over cell (y + dy, x + dx) of b, and only
 * the overlap counts. Distances and fit residuals are mean absolute channel differences on a scale
 * of 0 to 1, so callers can compare one with another. The store at the end collects signatures by
 * frame index under a lock until they are taken as one list.
 */
#include "shots/extended/frame_signature.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "shots/extended/area_average.hpp"

namespace shots::extended {
namespace {

// The overlap of two shifted grids must keep at least this share of cells.
constexpr int kMinOverlapCells = kCells / 2;

// The channels come in the order blue, green, red; the weights add up to 1, so white gives 255.
double luma(const std::uint8_t* bgr) { return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2]; }

}  // namespace

// A frame that is empty or not 8-bit with three channels comes back without valid being set, which
// the comparisons below check for instead of reading its cells.
FrameSignature signFrame(const cv::Mat& bgr) {
    FrameSignature s;
    if (bgr.empty() || bgr.type() != CV_8UC3) return s;
    cv::Mat cells;
    // Area averaging for frames larger than the grid; tiny frames are spread
    // over it bilinearly.
    const bool larger = bgr.cols >= kGrid && bgr.rows >= kGrid;
    if (larger)
        cells = areaAverage(bgr, cv::Size(kGrid, kGrid));
    else
        cv::resize(bgr, cells, cv::Size(kGrid, kGrid), 0, 0, cv::INTER_LINEAR);
    // Copied row by row, since the rows of a cv::Mat need not follow each other in memory without
    // padding.
    for (int y = 0; y < kGrid; ++y) {
        const std::uint8_t* row = cells.ptr<std::uint8_t>(y);
        std::copy(row, row + kGrid * 3, s.bgr.begin() + y * kGrid * 3);
    }
    s.valid = true;
    return s;
}

// An invalid signature counts as completely different. If every channel of every cell differs by
// 51, the result is 51 / 255 = 0.2.
double signatureDistance(const FrameSignature& a, const FrameSignature& b) {
    if (!a.valid || !b.valid) return 1.0;
    long sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    return static_cast<double>(sum) / (255.0 * static_cast<double>(a.bgr.size()));
}

double shiftedDistance(const FrameSignature& a, const FrameSignature& b, int maxShift) {
    return shiftedDistanceUpTo(a, b, maxShift, std::numeric_limits<double>::max());
}

// Gives the smallest distance over all allowed shifts, exact as long as it is at most limit. A
// shift whose running sum passes the limit is abandoned, and its partial sum still gives a value
// above limit, so it cannot displace a better shift. A result above limit therefore says only that
// no shift came within it, not how far off the best one was.
double shiftedDistanceUpTo(const FrameSignature& a, const FrameSignature& b, int maxShift,
                           double limit) {
    if (!a.valid || !b.valid) return 1.0;
    double best = std::numeric_limits<double>::max();
    for (int dy = -maxShift; dy <= maxShift; ++dy)
        for (int dx = -maxShift; dx <= maxShift; ++dx) {
            const int w = kGrid - std::abs(dx), h = kGrid - std::abs(dy);
            // A small overlap could match by chance; the unshifted grid has the full overlap, so
            // one candidate is left whenever maxShift is not negative.
            if (w * h < kMinOverlapCells) continue;
            const double norm = 255.0 * 3.0 * w * h;
            // Sums past this cannot come to `limit` or below.
            const double stop = limit < 2.0 ? limit * norm : std::numeric_limits<double>::max();
            long sum = 0;
            bool stopped = false;
            // These bounds keep both y and y + dy on the grid; with dy = 2 the rows of a stop two
            // short of the edge.
            for (int y = std::max(0, -dy); y < std::min(kGrid, kGrid - dy) && !stopped; ++y) {
                for (int x = std::max(0, -dx); x < std::min(kGrid, kGrid - dx); ++x) {
                    const std::uint8_t* p = &a.bgr[(y * kGrid + x) * 3];
                    const std::uint8_t* q = &b.bgr[((y + dy) * kGrid + x + dx) * 3];
                    sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                }
                // Checked once a row, which keeps the inner loop free of the test.
                stopped = static_cast<double>(sum) > stop;
            }
            best = std::min(best, static_cast<double>(sum) / norm);
        }
    return best;
}

namespace {

// Cells dark in both frames say nothing about what they show.
constexpr double kDark = 24.0;

bool inside(int y, int x) { return y >= 0 && y < kGrid && x >= 0 && x < kGrid; }

// Cell (y, x) of b lies over cell (y - shift.y, x - shift.x) of a.
bool darkInBoth(const FrameSignature& a, const FrameSignature& b, int y, int x, Shift shift) {
    // Where the shift leaves no cell of a underneath, the darkness of b alone decides.
    const int ay = y - shift.dy, ax = x - shift.dx;
    return luma(&b.bgr[(y * kGrid + x) * 3]) < kDark &&
           (!inside(ay, ax) || luma(&a.bgr[(ay * kGrid + ax) * 3]) < kDark);
}

// Whether cell (y, x) of b shows what a shows under it or up to reach cells
// away.
bool cellShared(const FrameSignature& a, const FrameSignature& b, int y, int x, int reach,
                int tolerance, Shift shift) {
    const std::uint8_t* q = &b.bgr[(y * kGrid + x) * 3];
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int yy = y - shift.dy + dy, xx = x - shift.dx + dx;
            if (yy < 0 || yy >= kGrid || xx < 0 || xx >= kGrid) continue;
            const std::uint8_t* p = &a.bgr[(yy * kGrid + xx) * 3];
            // The tolerance is an average over the channels: at 10, differences of 25, 3 and 2 add
            // up to 30 and still pass.
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 3 * tolerance)
                return true;
        }
    return false;
}

}  // namespace

// Tries each shift and keeps the one with the lowest mean difference over its overlap. The result
// can be passed as it is to changedSpread, sharedShare and fitTone, which read a shift with the
// same sign.
Shift bestShift(const FrameSignature& a, const FrameSignature& b, int maxShift) {
    Shift best;
    double bestDistance = std::numeric_limits<double>::max();
    for (int dy = -maxShift; dy <= maxShift; ++dy)
        for (int dx = -maxShift; dx <= maxShift; ++dx) {
            const int w = kGrid - std::abs(dx), h = kGrid - std::abs(dy);
            if (w * h < kMinOverlapCells) continue;
            long sum = 0;
            for (int y = std::max(0, dy); y < std::min(kGrid, kGrid + dy); ++y)
                for (int x = std::max(0, dx); x < std::min(kGrid, kGrid + dx); ++x) {
                    const std::uint8_t* p = &a.bgr[((y - dy) * kGrid + x - dx) * 3];
                    const std::uint8_t* q = &b.bgr[(y * kGrid + x) * 3];
                    sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
                }
            // Dividing by the overlap keeps larger shifts, which add up fewer cells, from winning
            // for that alone. The value only ranks shifts and is not scaled to 0 ... 1.
            const double d = static_cast<double>(sum) / (w * h);
            // Ties go to the smaller shift.
            if (d < bestDistance - 1e-9) {
                bestDistance = d;
                best = {dx, dy};
            }
        }
    return best;
}

// Tells how widely the change is scattered, as the share of the grid taken by a box around the
// changed cells. A few cells far apart give a large value, a compact object a small one, whatever
// the number of cells inside the box. An invalid signature counts as changed everywhere.
double changedSpread(const FrameSignature& a, const FrameSignature& b, int reach, int tolerance,
                     Shift shift) {
    if (!a.valid || !b.valid) return 1.0;
    std::vector<int> xs, ys;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            if (inside(y - shift.dy, x - shift.dx) && !darkInBoth(a, b, y, x, shift) &&
                !cellShared(a, b, y, x, reach, tolerance, shift)) {
                xs.push_back(x);
                ys.push_back(y);
            }
    if (xs.empty()) return 0.0;
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // Leaves out a tenth of the cells at each end, for columns and rows separately, so that a few
    // stray cells do not stretch the box. With 40 changed cells, 4 go at each end; with fewer than
    // 10, none do.
    const std::size_t cut = xs.size() / 10;
    const int w = xs[xs.size() - 1 - cut] - xs[cut] + 1, h = ys[ys.size() - 1 - cut] - ys[cut] + 1;
    return static_cast<double>(w * h) / kCells;
}

// The share is taken of the cells that can be judged, leaving out those off the overlap or dark in
// both frames. With none left, or an invalid signature, the answer is 0: nothing was seen to be
// shared.
double sharedShare(const FrameSignature& a, const FrameSignature& b, int reach, int tolerance,
                   Shift shift) {
    if (!a.valid || !b.valid) return 0.0;
    int counted = 0, shared = 0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            if (!inside(y - shift.dy, x - shift.dx) || darkInBoth(a, b, y, x, shift)) continue;
            ++counted;
            const bool found = cellShared(a, b, y, x, reach, tolerance, shift);
            if (found) ++shared;
        }
    return counted == 0 ? 0.0 : static_cast<double>(shared) / counted;
}

// Least squares for b = gain * a + offset, with the three channels pooled into one line. Levels 0
// and 100 that become 10 and 90 give gain 4000 / 5000 = 0.8 and offset (100 - 80) / 2 = 10, with
// nothing left over.
ToneFit fitTone(const FrameSignature& a, const FrameSignature& b, Shift shift) {
    ToneFit fit;
    if (!a.valid || !b.valid) return fit;
    double sa = 0.0, sb = 0.0, saa = 0.0, sab = 0.0;
    int count = 0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            if (!inside(y - shift.dy, x - shift.dx)) continue;
            const std::uint8_t* p = &a.bgr[((y - shift.dy) * kGrid + x - shift.dx) * 3];
            const std::uint8_t* q = &b.bgr[(y * kGrid + x) * 3];
            for (int c = 0; c < 3; ++c) {
                sa += p[c];
                sb += q[c];
                saa += double(p[c]) * p[c];
                sab += double(p[c]) * q[c];
                ++count;
            }
        }
    if (count == 0) return fit;
    const double var = saa - sa * sa / count;
    // A plain grey picture has no gain to fit: its offset alone.
    fit.gain = var > 1e-6 ? (sab - sa * sb / count) / var : 1.0;
    fit.offset = (sb - fit.gain * sa) / count;
    // The offset needs the finished sums, so what the fit leaves takes a second pass over the same
    // cells.
    double left = 0.0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            if (!inside(y - shift.dy, x - shift.dx)) continue;
            const std::uint8_t* p = &a.bgr[((y - shift.dy) * kGrid + x - shift.dx) * 3];
            const std::uint8_t* q = &b.bgr[(y * kGrid + x) * 3];
            for (int c = 0; c < 3; ++c) left += std::abs(q[c] - (fit.gain * p[c] + fit.offset));
        }
    fit.residual = left / (255.0 * count);
    return fit;
}

ToneCurve fitToneCurve(const FrameSignature& a, const FrameSignature& b) {
    ToneCurve curve;
    if (!a.valid || !b.valid) return curve;
    // Video cameras and editors change the tone of the luma and leave the
    // colour difference: every channel of a cell moves by the same amount,
    // a function of the cell's luma. Least squares over every channel of
    // every cell, levels scaled to 0 ... 1 so that the normal equations stay
    // well conditioned.
    cv::Matx33d m = cv::Matx33d::zeros();
    cv::Vec3d r(0.0, 0.0, 0.0);
    for (int k = 0; k < kCells; ++k) {
        const double x = luma(&a.bgr[k * 3]) / 255.0;
        const cv::Vec3d t(1.0, x, x * x);
        for (int ch = 0; ch < 3; ++ch) {
            // The three channels of a cell share one luma and so the same row t; each adds its own
            // difference to the right-hand side.
            m += t * t.t();
            r += t * ((b.bgr[k * 3 + ch] - a.bgr[k * 3 + ch]) / 255.0);
        }
    }
    cv::Vec3d c;
    // The solve fails when the lumas do not pin down a quadratic, as in a picture of one flat
    // level; the curve then goes back as it was constructed.
    if (!cv::solve(m, r, c, cv::DECOMP_CHOLESKY)) return curve;
    // The slope of the luma's curve over video's own range of levels, 16 ... 235.
    constexpr double kDark = 16.0 / 255.0, kBright = 235.0 / 255.0;
    // The new luma is x + c0 + c1 * x + c2 * x * x, and this is its derivative. It is linear in x,
    // so every slope between the two levels lies between these two values, and checking the ends
    // is enough. With c1 = 0.1 and c2 = -0.2 they are about 1.07 and 0.73.
    curve.darkSlope = 1.0 + c[1] + 2.0 * c[2] * kDark;
    curve.brightSlope = 1.0 + c[1] + 2.0 * c[2] * kBright;
    double left = 0.0;
    for (int k = 0; k < kCells; ++k) {
        const double x = luma(&a.bgr[k * 3]) / 255.0;
        const double moved = c[0] + c[1] * x + c[2] * x * x;
        for (int ch = 0; ch < 3; ++ch)
            left += std::abs((b.bgr[k * 3 + ch] - a.bgr[k * 3 + ch]) / 255.0 - moved);
    }
    curve.residual = left / static_cast<double>(a.bgr.size());
    return curve;
}

double meanLuma(const FrameSignature& s) {
    double sum = 0.0;
    for (int c = 0; c < kCells; ++c) sum += luma(&s.bgr[c * 3]);
    return sum / kCells;
}

double maxCellLuma(const FrameSignature& s) {
    double m = 0.0;
    for (int c = 0; c < kCells; ++c) m = std::max(m, luma(&s.bgr[c * 3]));
    return m;
}

// The standard deviation of the cells' luma: 0 for a field of even brightness, whatever its
// colour.
double lumaSpread(const FrameSignature& s) {
    const double mean = meanLuma(s);
    double sum = 0.0;
    for (int c = 0; c < kCells; ++c) {
        const double d = luma(&s.bgr[c * 3]) - mean;
        sum += d * d;
    }
    return std::sqrt(sum / kCells);
}

// Frames may arrive in any order and from several threads. The list grows up to the highest index
// seen, and indices not yet put hold default signatures: a first put at 5 makes six entries.
void SignatureStore::put(long long index, const FrameSignature& s) {
    std::lock_guard lock(mutex_);
    if (index < 0) return;
    const auto at = static_cast<std::size_t>(index);
    if (signatures_.size() <= at) signatures_.resize(at + 1);
    signatures_[at] = s;
}

// Moves the list out and leaves the store empty, so a second call returns default signatures only.
// The result has exactly frameCount entries, cut or filled up as needed, so that callers can index
// it by frame.
std::vector<FrameSignature> SignatureStore::take(int frameCount) {
    std::lock_guard lock(mutex_);
    std::vector<FrameSignature> out = std::move(signatures_);
    out.resize(static_cast<std::size_t>(std::max(frameCount, 0)));
    return out;
}

}  // namespace shots::extended
