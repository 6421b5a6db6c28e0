// Fades through black too brief to be a shot of their own: the picture
// darkens steadily, stays black for a few frames, and brightens steadily
// again. Both ends may show the same picture (a plain field fading out and
// back in), which no comparison of the ends can see, and a field without
// keypoints or colour gives the frame-to-frame method nothing; the
// brightness of the cells shows it. One boundary goes in the black.
#include <algorithm>

#include "shots/extended/evidence.hpp"

namespace shots::extended {
namespace {

// A black frame: dark on average and in every cell.
constexpr double kBlackMean = 16.0;
constexpr double kBlackCell = 40.0;
// Longer black runs, or runs longer than half the shorter fade beside them,
// are shots of their own; their fades are found as transitions to and from
// them.
constexpr int kMaxBlackRun = 16;
// The fade on either side: at least this many frames of steady brightness
// change, from or to a picture at least this bright.
constexpr int kMinFadeFrames = 3;
constexpr double kLitMean = 40.0;
// Steps of brightness against the fade's direction up to this size are
// noise.
constexpr double kStepTolerance = 0.5;

bool isBlack(const FrameSignature& s) {
    return s.valid && meanLuma(s) < kBlackMean && maxCellLuma(s) < kBlackCell;
}

// The far end of a fade that reaches the black at frame `from`, walking in
// direction `dir` (-1: back, the fade-out; +1: on, the fade-in), or -1.
int fadeEnd(const std::vector<FrameSignature>& f, int from, int dir) {
    const int n = static_cast<int>(f.size());
    int k = from;
    double level = meanLuma(f[from]);
    while (k + dir >= 0 && k + dir < n && f[k + dir].valid) {
        const double next = meanLuma(f[k + dir]);
        if (next < level - kStepTolerance) break;
        level = std::max(level, next);
        k += dir;
    }
    const int frames = dir < 0 ? from - k : k - from;
    return frames >= kMinFadeFrames && level >= kLitMean ? k : -1;
}

class FadeDips final : public BoundaryEvidence {
public:
    std::string name() const override { return "dips"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const int n = static_cast<int>(f.size());
        int r0 = 0;
        while (r0 < n) {
            if (!isBlack(f[r0])) {
                ++r0;
                continue;
            }
            int r1 = r0;
            while (r1 + 1 < n && isBlack(f[r1 + 1])) ++r1;
            if (r1 - r0 + 1 <= kMaxBlackRun && r0 > 0 && r1 + 1 < n) {
                const int out = fadeEnd(f, r0 - 1, -1);
                const int in = fadeEnd(f, r1 + 1, +1);
                // Frames from 0; the dip spans out ... in, from 1 out + 1 ...
                const int run = r1 - r0 + 1;
                const bool brief = out >= 0 && in >= 0 &&
                                   2 * run <= std::min(r0 - out, in - r1);
                if (brief && !b.anyWithin(out + 1, in + 1))
                    b.addGradual((r0 + r1) / 2 + 1);
            }
            r0 = r1 + 1;
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeFadeDips() { return std::make_unique<FadeDips>(); }

}  // namespace shots::extended
