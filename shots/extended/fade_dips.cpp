// Fades through a plain field too brief to be a shot of their own: the
// picture turns steadily into one plain colour (black, white, any other),
// stays there for a few frames, and turns steadily into the next picture.
// Both ends may show the same picture (a plain field fading out and back
// in), which no comparison of the ends can see, and a field without
// keypoints or colour gives the frame-to-frame method nothing; the cells
// show it. The whole dip is one transition: one boundary goes in the plain
// stretch, and any other boundary inside the dip is dropped.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// A black frame: dark on average and in every cell (a faint caption on a
// black card still counts).
constexpr double kBlackMean = 16.0;
constexpr double kBlackCell = 40.0;
// A plain field of any other colour: every cell within this much of the
// frame's mean colour in each channel.
constexpr int kPlainCell = 18;
// Longer plain runs are shots of their own; their fades are found as
// transitions to and from them.
constexpr int kMaxPlainRun = 16;
// The picture on either side lies at least this far from the plain colour
// (mean over cells and channels, 0 to 255); at least one side fades over
// kMinFadeFrames or more (the other may be a cut to or from the field).
constexpr int kMinFadeFrames = 3;
constexpr double kLitDistance = 30.0;
// The fade goes on while each frame lies further from the plain colour
// (walking away from the field) by more than this.
constexpr double kMinStep = 0.25;
// A flash reaches the field within this many frames.
constexpr int kFlashOnset = 2;

using Colour = std::array<double, 3>;

Colour meanColour(const FrameSignature& s) {
    Colour c{0.0, 0.0, 0.0};
    for (int i = 0; i < kCells; ++i)
        for (int ch = 0; ch < 3; ++ch) c[ch] += s.bgr[i * 3 + ch];
    for (double& v : c) v /= kCells;
    return c;
}

bool isBlack(const FrameSignature& s) {
    return s.valid && meanLuma(s) < kBlackMean && maxCellLuma(s) < kBlackCell;
}

bool isPlain(const FrameSignature& s) {
    if (!s.valid) return false;
    if (isBlack(s)) return true;
    const Colour c = meanColour(s);
    for (int i = 0; i < kCells; ++i)
        for (int ch = 0; ch < 3; ++ch)
            if (std::abs(s.bgr[i * 3 + ch] - c[ch]) > kPlainCell) return false;
    return true;
}

// How far a frame lies from the plain colour.
double distanceFrom(const FrameSignature& s, const Colour& c) {
    double sum = 0.0;
    for (int i = 0; i < kCells; ++i)
        for (int ch = 0; ch < 3; ++ch) sum += std::abs(s.bgr[i * 3 + ch] - c[ch]);
    return sum / (kCells * 3);
}

struct Fade {
    int end = -1;    // the frame where the fade starts or ends (from 0)
    int frames = 0;  // its length from the field
    double distance = 0.0;
};

// The fade that reaches the field next to frame `from` (the first frame
// outside it), walking away from the field in direction `dir` (-1: back,
// the fade-out; +1: on, the fade-in). end is -1 when the picture there does
// not stand clear of the field.
Fade fadeFrom(const std::vector<FrameSignature>& f, int from, int dir, const Colour& field) {
    const int n = static_cast<int>(f.size());
    int k = from;
    double level = distanceFrom(f[from], field);
    while (k + dir >= 0 && k + dir < n && f[k + dir].valid) {
        const double next = distanceFrom(f[k + dir], field);
        if (next <= level + kMinStep) break;
        level = next;
        k += dir;
    }
    Fade fade;
    fade.frames = (dir < 0 ? from - k : k - from) + 1;
    fade.distance = level;
    if (level >= kLitDistance) fade.end = k;
    return fade;
}

class FadeDips final : public BoundaryEvidence {
public:
    std::string name() const override { return "dips"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        const int n = static_cast<int>(f.size());
        int r0 = 0;
        while (r0 < n) {
            if (!isPlain(f[r0])) {
                ++r0;
                continue;
            }
            // One field: plain frames of about the same colour.
            const Colour field = meanColour(f[r0]);
            int r1 = r0;
            while (r1 + 1 < n && isPlain(f[r1 + 1]) && distanceFrom(f[r1 + 1], field) < kPlainCell)
                ++r1;
            if (r1 - r0 + 1 <= kMaxPlainRun && r0 > 0 && r1 + 1 < n) {
                const Colour mid = meanColour(f[(r0 + r1) / 2]);
                const Fade out = fadeFrom(f, r0 - 1, -1, mid);
                const Fade in = fadeFrom(f, r1 + 1, +1, mid);
                // A plain field between two others (a bright plateau between
                // two dips to black) is no dip of its own: only black may
                // have fields on both sides.
                const bool fieldsAround = out.end >= 0 && in.end >= 0 &&
                                          (isPlain(f[out.end]) || isPlain(f[in.end]));
                // A flash that washes the picture out: lit at once, and the
                // same picture again after its afterglow.
                const bool flash = out.end >= 0 && in.end >= 0 && out.frames <= kFlashOnset &&
                                   meanLuma(f[r0]) > meanLuma(f[out.end]) &&
                                   shiftedDistance(f[out.end], f[in.end], kPanCells) <
                                       returnDistance(f, out.end, in.end);
                if (flash) b.note(name(), r0 + 1, false, "a flash, not a dip: the picture returns",
                                  {{"field frames", r1 - r0 + 1}, {"glow frames", in.frames}});
                if (out.end >= 0 && in.end >= 0 && std::max(out.frames, in.frames) >= kMinFadeFrames &&
                    (isBlack(f[r0]) || !fieldsAround) && !flash) {
                    // Frames from 0; the dip spans out.end ... in.end, from 1
                    // one more. The boundary goes in the field; others the
                    // frame-to-frame method placed in the dip go.
                    const int first = out.end + 1, last = in.end + 1, at = (r0 + r1) / 2 + 1;
                    const std::vector<std::pair<std::string, double>> values = {
                        {"first", first}, {"last", last}, {"field frames", r1 - r0 + 1},
                        {"field brightness", 0.114 * mid[0] + 0.587 * mid[1] + 0.299 * mid[2]},
                        {"fade out", out.frames}, {"fade in", in.frames}};
                    for (int x : b.cuts)
                        if (x >= first && x <= last && x != at)
                            b.note(name(), x, false, "inside a dip through a plain field", values);
                    for (int x : b.gradual)
                        if (x >= first && x <= last && x != at)
                            b.note(name(), x, false, "inside a dip through a plain field", values);
                    b.removeWithin(first, last);
                    b.addGradual(at);
                    b.note(name(), at, true, "a dip through a plain field", values);
                    b.claim(first, last);
                }
            }
            r0 = r1 + 1;
        }
    }
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeFadeDips() { return std::make_unique<FadeDips>(); }

}  // namespace shots::extended
