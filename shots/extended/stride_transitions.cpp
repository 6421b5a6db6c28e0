// Gradual transitions over a longer stride: frames a window apart are
// compared, so wipes, slides, circle openings, pixel dissolves and long or
// faint fades form the difference that consecutive frames do not show. A
// window [s, e] (its two clean end frames) is a transition when
//  - its ends differ, also allowing for a pan;
//  - the pictures before s and after e hold still compared with that
//    difference (a steady pan or zoom changes as much outside as inside);
//  - the frames between move from the first end towards the second,
//    steadily and without one jump (a cut is the cut evidence's business);
//  - not both ends are plain fields.
// Of overlapping windows the shortest is kept, then the one that stands out
// most.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "common/ordered_parallel.hpp"
#include "shots/extended/boundary_evidence.hpp"

namespace shots::extended {
namespace {

// Window lengths (frames from one clean end to the other).
constexpr int kWindows[] = {4, 6, 8, 11, 15, 20, 27, 36, 48, 64};
// The ends must differ by this much, straight and allowing for a pan.
constexpr double kEndDistance = 0.08;
constexpr double kEndShiftedShare = 0.7;
// Outside the window, over half its length (3 to 10 frames), the picture
// may change by at most this share of the ends' difference.
constexpr double kStillShare = 0.35;
constexpr int kMinStill = 3;
constexpr int kMaxStill = 10;
// ... and per frame it may change by at most this share of the window's
// rate (a fade or zoom that runs on through the window is no transition).
constexpr double kStillRateShare = 0.5;
// Shake allowed for when the outside frames are compared (grid cells).
constexpr int kShakeCells = 1;
// Progress of the frames between from one end (0) to the other (1): it may
// fall back by this much in all, and no single step may exceed kMaxStep.
constexpr double kMaxFallBack = 0.2;
constexpr double kMaxStep = 0.6;
// A picture whose cells all share one brightness (within this spread) is a
// plain field: a plain field turning brighter or darker is no change of shot.
constexpr double kPlainSpread = 4.0;
// A gradual boundary already placed this close to a window makes it
// needless (the frame-to-frame method places its own a few frames off); a
// cut does inside the window.
constexpr int kExistingReach = 6;
// A cut placed inside the still stretch before a window ends that stretch:
// the picture need only hold still from the cut on, over at least this many
// frames and this share of the window (a transition may start a few frames
// after a cut). After a window the stretch stays whole: a cut a few frames
// after a transition is the cut evidence's to place, and a take coming to
// rest before a cut is no transition.
constexpr int kMinStillAtCut = 2;
constexpr int kWindowPerStillAtCut = 4;

// The most the picture outside may change for holdsStill.
double stillLimit(double ends, int still, int w) {
    return std::min(kStillShare * ends, kStillRateShare * ends / w * still);
}

bool holdsStill(double before, double after, double ends, int still, int w) {
    const double outside = std::max(before, after);
    return outside <= kStillShare * ends && outside / still <= kStillRateShare * ends / w;
}

struct Window {
    int s, e, still;
    double score;
    double ends, outside;  // the ends' difference, the change outside
    bool besideCut = false;  // a cut ends a still stretch beside it
};

// Where frame t lies on the way from a to b: 0 at a, 1 at b.
double progress(const FrameSignature& a, const FrameSignature& b, const FrameSignature& t) {
    double dot = 0.0, len = 0.0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) {
        const double v = double(b.bgr[i]) - a.bgr[i];
        dot += (double(t.bgr[i]) - a.bgr[i]) * v;
        len += v * v;
    }
    return len == 0.0 ? 0.0 : dot / len;
}

bool isPlain(const FrameSignature& s) { return lumaSpread(s) < kPlainSpread; }

// The boundary: the last frame (from 1) still nearer the first end.
int halfway(const std::vector<FrameSignature>& f, int s, int e) {
    for (int t = s + 1; t < e; ++t)
        if (progress(f[s], f[e], f[t]) >= 0.5) return t;  // frame t - 1 from 0
    return e;
}

bool movesSteadily(const std::vector<FrameSignature>& f, int s, int e) {
    double previous = 0.0, fallBack = 0.0;
    for (int t = s + 1; t <= e; ++t) {
        if (!f[t].valid) return false;
        const double p = t == e ? 1.0 : progress(f[s], f[e], f[t]);
        if (p - previous > kMaxStep) return false;
        fallBack += std::max(0.0, previous - p);
        previous = p;
    }
    return fallBack <= kMaxFallBack;
}

// One note per run of overlapping rejected windows (the first one).
void noteRejected(Boundaries& b, int s, int e, const std::string& why) {
    for (auto it = b.notes.rbegin(); it != b.notes.rend() && it->evidence == "stride" && !it->placed; ++it)
        if (it->values.size() >= 2 && it->values[0].second <= e + 1 && s + 1 <= it->values[1].second)
            return;
    b.note("stride", s + 1, false, why, {{"first", s + 1}, {"last", e + 1}});
}

// What the scan of one window length met, in frame order: a window that
// passes, or one rejected as motion inside a shot (why).
struct Met {
    Window window;
    std::optional<std::string> rejected;
};

// The frame (from 0) where the still stretch before window s ... e
// begins: `still` frames before it, or where a cut in `cuts` (last frames
// from 1, ascending) ends it; -1 when the cut leaves too few frames.
int stillFrom(const std::vector<int>& cuts, int s, int e, int still) {
    int first = s - still;
    // A cut at c lies between frames c - 1 and c (from 0).
    for (auto it = std::lower_bound(cuts.begin(), cuts.end(), s - still + 1); it != cuts.end() && *it <= s;
         ++it)
        first = *it;
    const int least = std::min(still, std::max(kMinStillAtCut, (e - s) / kWindowPerStillAtCut));
    return s - first < least ? -1 : first;
}

// Every window of length w starting in [from, to) that passes, and those
// rejected as motion.
std::vector<Met> scanWindows(const std::vector<FrameSignature>& f, const std::vector<int>& cuts, int w,
                             int from, int to) {
    const int n = static_cast<int>(f.size());
    std::vector<Met> met;
    const int full = std::clamp(w / 2, kMinStill, kMaxStill);
    for (int s = std::max(full, from); s < to && s + w + full < n; ++s) {
        const int e = s + w;
        if (!f[s].valid || !f[e].valid) continue;
        const double ends = signatureDistance(f[s], f[e]);
        if (ends < kEndDistance) continue;
        const int first = stillFrom(cuts, s, e, full);
        if (first < 0) continue;
        const int still = s - first, last = e + full;
        double before = signatureDistance(f[first], f[s]);
        double after = signatureDistance(f[e], f[last]);
        if (!holdsStill(before, after, ends, still, w)) {
            // The camera may shake or pan a little: allow for a shift.
            // A hair above the limit: holdsStill itself decides.
            const double limit = stillLimit(ends, still, w) * (1.0 + 1e-9);
            before = shiftedDistanceUpTo(f[first], f[s], kShakeCells, limit);
            if (before > limit) continue;
            after = shiftedDistanceUpTo(f[e], f[last], kShakeCells, limit);
            if (!holdsStill(before, after, ends, still, w)) continue;
        }
        if (shiftedDistanceUpTo(f[s], f[e], kPanCells, kEndShiftedShare * ends) < kEndShiftedShare * ends)
            continue;
        if (isPlain(f[s]) && isPlain(f[e])) continue;
        if (!movesSteadily(f, s, e)) continue;
        // A transition mixes a new frame every frame: between its end
        // frames no picture repeats.
        if (repeatsPicture(f, s + 1, e - 1)) continue;
        // The camera's exposure drifting over the window: its ends show
        // one picture.
        if (exposureExplains(f[s], f[e], ends)) continue;
        const Window window{
            s, e, still, ends - std::max(before, after), ends, std::max(before, after), still < full};
        met.push_back({window, motionInsideShot(f, s, e, w, still, ends, std::max(before, after))});
    }
    return met;
}

class StrideTransitions final : public BoundaryEvidence {
public:
    explicit StrideTransitions(int threads) : threads_(std::max(1, threads)) {}
    std::string name() const override { return "stride"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        // Each window length's starts are scanned in spans of this many
        // frames, on up to threads_ threads (the calling one among them):
        // ten lengths alone would leave threads idle while the last ones
        // run. What the spans met is taken in the order of one scan after
        // another, so the result is that of a single thread.
        constexpr int kStartsPerSpan = 512;
        constexpr std::size_t kLengths = std::size(kWindows);
        const std::size_t spans = f.size() / kStartsPerSpan + 1;
        std::vector<std::vector<Met>> met(kLengths * spans);
        shotscene::orderedParallelFor(met.size(), threads_, [&](std::size_t k) {
            const int from = static_cast<int>(k % spans) * kStartsPerSpan;
            met[k] = scanWindows(f, b.cuts, kWindows[k / spans], from, from + kStartsPerSpan);
        });
        std::vector<Window> found;
        for (const std::vector<Met>& scan : met)
            for (const Met& m : scan) {
                if (m.rejected)
                    noteRejected(b, m.window.s, m.window.e, *m.rejected);
                else
                    found.push_back(m.window);
            }
        // The shortest window that passes is the transition itself (a
        // shorter part of it fails the stillness test): longer ones would
        // reach over a short shot into the next transition.
        std::stable_sort(found.begin(), found.end(), [](const Window& x, const Window& y) {
            return x.e - x.s != y.e - y.s ? x.e - x.s < y.e - y.s : x.score > y.score;
        });
        std::vector<Window> kept;
        for (const Window& w : found) {
            const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const Window& k) {
                return w.s < k.e && k.s < w.e;
            });
            if (overlaps) continue;
            // Frames from 0 are w.s + 1 ... counted from 1. The still frames
            // on either side belong to the two shots: no boundary there.
            if (b.cutWithin(w.s + 1, w.e + 1) ||
                b.gradualWithin(w.s + 1 - w.still - kExistingReach, w.e + 1 + w.still + kExistingReach))
                continue;
            kept.push_back(w);
        }
        for (const Window& w : kept) {
            const int at = halfway(f, w.s, w.e);
            b.addGradual(at);
            b.claim(w.s + 1, w.e + 1);
            b.note(name(), at, true,
                   w.besideCut ? "the frames move steadily from one clean end to another, the picture still "
                                 "from the cut beside it"
                               : "the frames move steadily from one clean end to another",
                   {{"first", w.s + 1}, {"last", w.e + 1}, {"ends", w.ends}, {"outside", w.outside}});
        }
    }

private:
    int threads_;
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeStrideTransitions(int threads) {
    return std::make_unique<StrideTransitions>(threads);
}

}  // namespace shots::extended
