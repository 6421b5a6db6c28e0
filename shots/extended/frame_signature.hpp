#pragma once
// The extended method's per-frame evidence: a coarse picture of the frame,
// the mean colour of each cell of a fixed grid. It needs no keypoints and no
// colour, so it sees plain fields, grey footage and tiny frames alike.
// Computing it is order-free (any frame, any thread); everything that
// compares signatures runs afterwards, in frame order.
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

namespace shots::extended {

// Cells across and down; every frame, whatever its shape, maps onto it.
constexpr int kGrid = 16;
constexpr int kCells = kGrid * kGrid;

struct FrameSignature {
    std::array<std::uint8_t, kCells * 3> bgr{};  // row-major cells, B G R each
    bool valid = false;                           // false: the frame did not decode
};

// Area-averaged cell means of a decoded 8-bit BGR frame (any size).
FrameSignature signFrame(const cv::Mat& bgr);

// Mean absolute difference of two signatures, from 0 (same) to 1.
double signatureDistance(const FrameSignature& a, const FrameSignature& b);

// The same, minimised over shifts of up to `maxShift` cells in each
// direction (compared where the shifted grids overlap): small when one frame
// is the other moved by a pan, large for different content.
double shiftedDistance(const FrameSignature& a, const FrameSignature& b, int maxShift);

// The same where it is at most `limit`; otherwise some value above `limit`
// (each shift's sum stops once it passes the limit: the many comparisons
// that only ask whether a shift explains a change need no more).
double shiftedDistanceUpTo(const FrameSignature& a, const FrameSignature& b, int maxShift,
                           double limit);

// How far the picture of b lies moved against a, in cells.
struct Shift {
    int dx = 0;
    int dy = 0;
};

// The shift of up to maxShift cells each way under which b is most like a
// (the camera's own motion between them).
Shift bestShift(const FrameSignature& a, const FrameSignature& b, int maxShift);

// Share of the cells of `b` (0 to 1) that show what `a` shows at the same
// place (after `shift`) or up to `reach` cells away (each channel's mean within
// `tolerance`): high when b is a with something moving over part of it,
// low for a different picture. Cells dark in both say nothing and are left
// out; 0 when nothing is left.
double sharedShare(const FrameSignature& a, const FrameSignature& b, int reach, int tolerance,
                   Shift shift = {});

// The share of the picture (0 to 1) covered by the smallest rectangle that
// holds the cells of `b` not shared with `a` in that sense, leaving out the
// outermost tenth of them on each side: small when what changed is one
// object, large when the change reaches over the whole picture.
double changedSpread(const FrameSignature& a, const FrameSignature& b, int reach, int tolerance,
                     Shift shift = {});

// The change of exposure carrying a's picture closest to b's: one gain
// and one offset for every channel (least squares over the cells, b's cell
// (y, x) over a's (y - shift.dy, x - shift.dx)), and the mean absolute
// difference left once they are applied (0 to 1). Small when b is a under
// other exposure; a change of colour (one plain field to another) is none.
struct ToneFit {
    double gain = 1.0;
    double offset = 0.0;  // levels, 0 to 255
    double residual = 1.0;
};
ToneFit fitTone(const FrameSignature& a, const FrameSignature& b, Shift shift = {});

// The same with a bent tone curve of the luma, in place: each channel of
// b's cells moved from a's by one quadratic of the cell's luma (a gamma
// step bends the curve a gain and offset cannot follow), the curve's slope
// read at the darkest and brightest levels video uses.
struct ToneCurve {
    double darkSlope = 1.0;
    double brightSlope = 1.0;
    double residual = 1.0;
};
ToneCurve fitToneCurve(const FrameSignature& a, const FrameSignature& b);

// Mean brightness (0 to 255) and the largest cell brightness.
double meanLuma(const FrameSignature& s);
double maxCellLuma(const FrameSignature& s);
// Standard deviation of the cells' brightness: 0 for a plain field.
double lumaSpread(const FrameSignature& s);

// Signatures of a whole video, filled by the pass's workers in any order.
class SignatureStore {
public:
    void put(long long index, const FrameSignature& s);
    // The signatures of frames 0 ... frameCount - 1 (invalid where none came).
    std::vector<FrameSignature> take(int frameCount);

private:
    std::mutex mutex_;
    std::vector<FrameSignature> signatures_;
};

}  // namespace shots::extended
