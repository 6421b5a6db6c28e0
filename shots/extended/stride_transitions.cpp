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
#include <string>

#include "common/ordered_parallel.hpp"
#include "shots/extended/window_scan.hpp"

namespace shots::extended {
namespace {

// Window lengths (frames from one clean end to the other).
constexpr int kWindows[] = {4, 6, 8, 11, 15, 20, 27, 36, 48, 64};
// The ends must differ by this much, straight and allowing for a pan.
constexpr double kEndDistance = 0.08;
constexpr double kEndShiftedShare = 0.7;
// Outside the window, over half its length (3 to 10 frames), the picture
// may change by at most kStillShare of the ends' difference, and per frame
// by kStillRateShare of the window's rate (window_scan.hpp).
constexpr int kMinStill = 3;
constexpr int kMaxStill = 10;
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
// cut does inside the window. The succession rules reach only over the
// frames held still beside the window, or this far: a boundary further off
// lies past the still frames, at another change.
constexpr int kExistingReach = 6;
// A cut placed inside the still stretch before a window ends that stretch:
// the picture need only hold still from the cut on, over kMinStillAtCut
// frames and a kWindowPerStillAtCut-th of the window (a transition may start
// a few frames after a cut). After a window the stretch stays whole under
// these rules: a take coming to rest before a cut is no transition (the
// succession rules take the cut there, with a still side).

// The most the picture outside may change for holdsStill.
double stillLimit(double ends, int still, int w) {
    return std::min(kStillShare * ends, kStillRateShare * ends / w * still);
}

bool holdsStill(double before, double after, double ends, int still, int w) {
    const double outside = std::max(before, after);
    return outside <= kStillShare * ends && outside / still <= kStillRateShare * ends / w;
}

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
void noteRejected(Boundaries& b, const std::string& name, int s, int e, const std::string& why) {
    for (auto it = b.notes.rbegin(); it != b.notes.rend() && it->evidence == name && !it->placed; ++it)
        if (it->values.size() >= 2 && it->values[0].second <= e + 1 && s + 1 <= it->values[1].second)
            return;
    b.note(name, s + 1, false, why, {{"first", s + 1}, {"last", e + 1}});
}

// How one evidence's rules judged the frames beside a window.
struct Sides {
    bool hold = false;
    int still = 0, stillAfter = 0;
    double before = 0.0, after = 0.0;
};

// The stride rules: the stretch after the window whole, neither side
// moving faster than half the window's rate.
Sides strideSides(const std::vector<FrameSignature>& f, int first, int s, int e, int full, double ends) {
    const int w = e - s, still = s - first, last = e + full;
    Sides sides{false, still, full, signatureDistance(f[first], f[s]), signatureDistance(f[e], f[last])};
    if (!holdsStill(sides.before, sides.after, ends, still, w)) {
        // The camera may shake or pan a little: allow for a shift.
        // A hair above the limit: holdsStill itself decides.
        const double limit = stillLimit(ends, still, w) * (1.0 + 1e-9);
        sides.before = shiftedDistanceUpTo(f[first], f[s], kShakeCells, limit);
        if (sides.before > limit) return sides;
        sides.after = shiftedDistanceUpTo(f[e], f[last], kShakeCells, limit);
        if (!holdsStill(sides.before, sides.after, ends, still, w)) return sides;
    }
    sides.hold = true;
    return sides;
}

// The succession rules: a cut may end the stretch after the window too,
// and a side may move faster where its change does not run on along the
// window's.
Sides successionSides(const std::vector<FrameSignature>& f, const std::vector<int>& cuts, int first, int s,
                      int e, int full, double ends) {
    Sides sides;
    const int last = successionStillTo(cuts, s, e, full);
    if (last < 0) return sides;
    const int w = e - s;
    sides.still = s - first;
    sides.stillAfter = last - e;
    // A hair above the limit passes: the limit itself decides.
    const double beforeLimit = successionSideLimit(ends, sides.still, w, -progress(f[s], f[e], f[first]));
    const double afterLimit =
        successionSideLimit(ends, sides.stillAfter, w, progress(f[s], f[e], f[last]) - 1.0);
    sides.before = signatureDistance(f[first], f[s]);
    if (sides.before > beforeLimit)
        sides.before = shiftedDistanceUpTo(f[first], f[s], kShakeCells, beforeLimit * (1.0 + 1e-9));
    if (sides.before > beforeLimit) return sides;
    sides.after = signatureDistance(f[e], f[last]);
    if (sides.after > afterLimit)
        sides.after = shiftedDistanceUpTo(f[e], f[last], kShakeCells, afterLimit * (1.0 + 1e-9));
    // One side at least holds still as the stride rules want.
    sides.hold = sides.after <= afterLimit && (sides.before <= stillLimit(ends, sides.still, w) ||
                                               sides.after <= stillLimit(ends, sides.stillAfter, w));
    return sides;
}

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
        const Sides stride = strideSides(f, first, s, e, full, ends);
        const Sides succession = successionSides(f, cuts, first, s, e, full, ends);
        if (!stride.hold && !succession.hold) continue;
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
        for (const auto& [rules, sides] :
             {std::pair{WindowRules::Stride, stride}, std::pair{WindowRules::Succession, succession}}) {
            if (!sides.hold) continue;
            const double outside = std::max(sides.before, sides.after);
            const Window window{s,
                                e,
                                sides.still,
                                sides.stillAfter,
                                ends - outside,
                                ends,
                                outside,
                                sides.still < full || sides.stillAfter < full};
            met.push_back({window, motionInsideShot(f, s, e, w, sides.still, ends, outside), rules});
        }
    }
    return met;
}

}  // namespace

const std::vector<Met>& WindowScan::met(const std::vector<FrameSignature>& f, const std::vector<int>& cuts) {
    if (done_ && cuts == cuts_) return met_;
    // Each window length's starts are scanned in spans of this many frames,
    // on up to threads_ threads (the calling one among them): ten lengths
    // alone would leave threads idle while the last ones run. What the
    // spans met is taken in the order of one scan after another, so the
    // result is that of a single thread.
    constexpr int kStartsPerSpan = 512;
    constexpr std::size_t kLengths = std::size(kWindows);
    const std::size_t spans = f.size() / kStartsPerSpan + 1;
    std::vector<std::vector<Met>> met(kLengths * spans);
    shotscene::orderedParallelFor(met.size(), threads_, [&](std::size_t k) {
        const int from = static_cast<int>(k % spans) * kStartsPerSpan;
        met[k] = scanWindows(f, cuts, kWindows[k / spans], from, from + kStartsPerSpan);
    });
    met_.clear();
    for (std::vector<Met>& scan : met) met_.insert(met_.end(), scan.begin(), scan.end());
    cuts_ = cuts;
    done_ = true;
    return met_;
}

void placeWindows(const std::vector<FrameSignature>& f, Boundaries& b, const std::vector<Met>& met,
                  WindowRules rules, const std::string& name) {
    std::vector<Window> found;
    for (const Met& m : met) {
        if (m.rules != rules) continue;
        if (m.rejected)
            noteRejected(b, name, m.window.s, m.window.e, *m.rejected);
        else
            found.push_back(m.window);
    }
    // The shortest window that passes is the transition itself (a shorter
    // part of it fails the stillness test): longer ones would reach over a
    // short shot into the next transition.
    std::stable_sort(found.begin(), found.end(), [](const Window& x, const Window& y) {
        return x.e - x.s != y.e - y.s ? x.e - x.s < y.e - y.s : x.score > y.score;
    });
    std::vector<Window> kept;
    for (const Window& w : found) {
        const bool overlaps =
            std::any_of(kept.begin(), kept.end(), [&](const Window& k) { return w.s < k.e && k.s < w.e; });
        if (overlaps) continue;
        // Frames from 0 are w.s + 1 ... counted from 1. The still frames
        // on either side belong to the two shots: no boundary there.
        const bool stride = rules == WindowRules::Stride;
        const int reachBefore = stride ? w.still + kExistingReach : std::max(w.still, kExistingReach);
        const int reachAfter = stride ? w.still + kExistingReach : std::max(w.stillAfter, kExistingReach);
        if (b.cutWithin(w.s + 1, w.e + 1) || b.gradualWithin(w.s + 1 - reachBefore, w.e + 1 + reachAfter))
            continue;
        kept.push_back(w);
    }
    for (const Window& w : kept) {
        const int at = halfway(f, w.s, w.e);
        b.addGradual(at);
        b.claim(w.s + 1, w.e + 1);
        const char* why =
            rules == WindowRules::Succession
                ? (w.besideCut
                       ? "the frames move steadily from one clean end to another, the picture still up "
                         "to the cut beside it"
                       : "the frames move steadily from one clean end to another, apart from the "
                         "boundaries near it")
            : w.besideCut ? "the frames move steadily from one clean end to another, the picture still "
                            "from the cut beside it"
                          : "the frames move steadily from one clean end to another";
        b.note(name, at, true, why,
               {{"first", w.s + 1}, {"last", w.e + 1}, {"ends", w.ends}, {"outside", w.outside}});
    }
}

namespace {

class StrideTransitions final : public BoundaryEvidence {
public:
    explicit StrideTransitions(std::shared_ptr<WindowScan> scan) : scan_(std::move(scan)) {}
    std::string name() const override { return "stride"; }
    void apply(const std::vector<FrameSignature>& f, Boundaries& b) const override {
        placeWindows(f, b, scan_->met(f, b.cuts), WindowRules::Stride, name());
    }

private:
    std::shared_ptr<WindowScan> scan_;
};

}  // namespace

std::unique_ptr<BoundaryEvidence> makeStrideTransitions(std::shared_ptr<WindowScan> scan) {
    return std::make_unique<StrideTransitions>(std::move(scan));
}

std::unique_ptr<BoundaryEvidence> makeStrideTransitions(int threads) {
    return makeStrideTransitions(std::make_shared<WindowScan>(threads));
}

}  // namespace shots::extended
