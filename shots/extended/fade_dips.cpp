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
// Longer black runs are shots of their own; their fades are found as
// transitions to and from them.
constexpr int kMaxBlackRun = 16;
// The picture on either side is at least this bright; at least one side
// fades over kMinFadeFrames or more (the other may be a cut to or from
// black).
constexpr int kMinFadeFrames = 3;
constexpr double kLitMean = 40.0;
// The fade goes on while each frame is brighter (away from the black) by
// more than this.
constexpr double kMinStep = 0.25;

bool isBlack(const FrameSignature& s) {
    return s.valid && meanLuma(s) < kBlackMean && maxCellLuma(s) < kBlackCell;
}

struct Fade {
    int end = -1;    // the lit frame where the fade starts or ends (from 0)
    int frames = 0;  // its length from the black
};

// The fade that reaches the black next to frame `from` (the first frame
// outside the black), walking away from the black in direction `dir` (-1:
// back, the fade-out; +1: on, the fade-in). end is -1 when the picture there
// is not lit.
Fade fadeFrom(const std::vector<FrameSignature>& f, int from, int dir) {
    const int n = static_cast<int>(f.size());
    int k = from;
    double level = meanLuma(f[from]);
    while (k + dir >= 0 && k + dir < n && f[k + dir].valid) {
        const double next = meanLuma(f[k + dir]);
        if (next <= level + kMinStep) break;
        level = next;
        k += dir;
    }
    Fade fade;
    fade.frames = (dir < 0 ? from - k : k - from) + 1;
    if (level >= kLitMean) fade.end = k;
    return fade;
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
                const Fade out = fadeFrom(f, r0 - 1, -1);
                const Fade in = fadeFrom(f, r1 + 1, +1);
                if (out.end >= 0 && in.end >= 0 && std::max(out.frames, in.frames) >= kMinFadeFrames) {
                    // Frames from 0; the dip spans out.end ... in.end, from 1
                    // one more.
                    if (!b.anyWithin(out.end + 1, in.end + 1)) b.addGradual((r0 + r1) / 2 + 1);
                    b.claim(out.end + 1, in.end + 1);
                }
            }
            r0 = r1 + 1;
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeFadeDips() { return std::make_unique<FadeDips>(); }

}  // namespace shots::extended
