/*
 * Scores the detections of one video against its true boundaries. scoreVideo lists the pairs
 * within reach, takes them greedily from the closest up, and then counts what is left on either
 * side as missed or extra. The counts go by kind and by class, and the ratios are worked out from
 * them on demand.
 */
#include "score/matching.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace score {
namespace {

// Distance of a detection from a true boundary, or -1 when out of reach.
int distance(const TrueBoundary& b, int frame) {
    // A cut at frame 100 gives 2 for frame 102 and -1 for 103; a gradual span 10-20 gives 0 for
    // 15, 2 for 22 and -1 for 23.
    if (b.kind == Kind::Cut) {
        const int d = std::abs(frame - b.frame);
        return d <= kReach ? d : -1;
    }
    if (frame >= b.start && frame <= b.end) return 0;
    const int d = frame < b.start ? b.start - frame : frame - b.end;
    return d <= kReach ? d : -1;
}

// The same measure without the limit, because a left-over detection needs its nearest true
// boundary however far away that is.
int farDistance(const TrueBoundary& b, int frame) {
    if (b.kind == Kind::Cut) return std::abs(frame - b.frame);
    if (frame >= b.start && frame <= b.end) return 0;
    return frame < b.start ? b.start - frame : frame - b.end;
}

Counts& countsFor(Score& s, Kind kind) { return kind == Kind::Gradual ? s.gradual : s.cuts; }

// An empty denominator counts as perfect, so a video with no boundaries and no detections gets 1
// for precision, recall and F1.
double ratio(int num, int den) { return den == 0 ? 1.0 : static_cast<double>(num) / den; }

}  // namespace

double Counts::precision() const { return ratio(truePositives, truePositives + falsePositives); }
double Counts::recall() const { return ratio(truePositives, truePositives + falseNegatives); }
double Counts::f1() const {
    const double p = precision(), r = recall();
    // Precision and recall are both 0 when nothing matched but there are misses and extras; the
    // test avoids dividing 0 by 0.
    return p + r == 0.0 ? 0.0 : 2.0 * p * r / (p + r);
}

Score scoreVideo(const std::vector<TrueBoundary>& truth, const std::vector<Detection>& found,
                 const std::vector<Negative>& negatives) {
    std::vector<std::tuple<int, std::size_t, std::size_t>> pairs;
    for (std::size_t t = 0; t < truth.size(); ++t)
        for (std::size_t d = 0; d < found.size(); ++d) {
            const int dist = distance(truth[t], found[d].frame);
            if (dist >= 0) pairs.emplace_back(dist, t, d);
        }
    // Tuples sort by distance, then truth index, then detection index, so ties resolve the same
    // way each time. With cuts at 100 and 102 and detections at 101 and 102, the exact pair
    // 102-102 goes first and leaves 101 for the cut at 100.
    std::sort(pairs.begin(), pairs.end());
    std::vector<bool> usedT(truth.size()), usedD(found.size());
    Score s;
    for (const auto& [dist, t, d] : pairs) {
        if (usedT[t] || usedD[d]) continue;
        // Marked even for an uncertain boundary, which keeps its detection from being counted as
        // extra below.
        usedT[t] = usedD[d] = true;
        if (!truth[t].uncertain) {
            ++countsFor(s, truth[t].kind).truePositives;
            ++s.classes[truth[t].cls].truePositives;
        }
    }
    for (std::size_t t = 0; t < truth.size(); ++t)
        if (!usedT[t] && !truth[t].uncertain) {
            ++countsFor(s, truth[t].kind).falseNegatives;
            ++s.classes[truth[t].cls].falseNegatives;
            s.missed.push_back(static_cast<int>(t));
        }
    for (std::size_t d = 0; d < found.size(); ++d) {
        if (usedD[d]) continue;
        Kind kind = found[d].kind;
        Kind nearestKind = Kind::Cut;
        std::string cls = "cut";
        int nearest = std::numeric_limits<int>::max();
        for (const TrueBoundary& b : truth) {
            const int dist = farDistance(b, found[d].frame);
            // The strict comparison keeps the earlier listed boundary on a tie. Uncertain
            // boundaries take part here too.
            if (dist < nearest) {
                nearest = dist;
                nearestKind = b.kind;
                cls = b.cls;
            }
        }
        if (kind == Kind::Unknown) kind = nearestKind;
        // A negative stretch changes the class but not the kind, and the first one containing the
        // frame wins, so overlapping stretches count a detection once.
        for (const Negative& n : negatives)
            if (found[d].frame >= n.first && found[d].frame <= n.last) {
                cls = n.cls;
                ++s.negativeHits[n.cls];
                break;
            }
        ++countsFor(s, kind).falsePositives;
        ++s.classes[cls].falsePositives;
        s.extra.push_back(static_cast<int>(d));
    }
    s.all = s.cuts;
    s.all += s.gradual;
    return s;
}

}  // namespace score
