/*
 * Turns the shot stage's recorded decisions into sentences, keyed by frame number. frameDecisions
 * goes over the cut decisions first and the gradual ones second, and both passes write into the
 * same map, so one frame can carry a cut and a gradual outcome side by side. describeCut needs the
 * run's pair similarities and any re-check; describeGradual needs the merge decision for the same
 * pair, if there is one. Nothing is decided again here: the verdicts choose the wording and the
 * recorded values and thresholds fill it in.
 */
#include "app/outputs/frame_decisions.hpp"

#include <algorithm>
#include <cstdio>

namespace shotscene {
namespace {

using shots::CutVerdict;
using shots::GradualVerdict;
using shots::MergeVerdict;

// Frame number of a pair's earlier frame, and of a 0-based position.
int frameOfPair(int pair) { return pair + 1; }
int frameOfPosition(int position) { return position + 1; }

std::string frameText(int frame) { return "frame " + std::to_string(frame); }

// A binary search, so the re-checks must be in ascending order of pair. Gives null when this pair
// was not re-checked, and callers then leave that part of the sentence out.
const shots::Recheck* recheckAt(const shots::ShotDecisions& d, int pair) {
    const auto found = std::lower_bound(
        d.rechecks.begin(), d.rechecks.end(), pair,
        [](const shots::Recheck& r, int p) { return r.pair < p; });
    return found != d.rechecks.end() && found->pair == pair ? &*found : nullptr;
}

void describeCut(const shots::ShotRun& run, const shots::ShotDecisions& d,
                 const shots::CutDecision& cut, FrameDecision& out) {
    const std::size_t pair = static_cast<std::size_t>(cut.pair);
    const shots::FrameSimilarity& s = run.pairs[pair];
    // A sum of exactly zero means there is no similarity worth quoting, so the text speaks of
    // missing matches instead of a value below the threshold.
    const bool noMatch = s.matchRatioPrev + s.matchRatioCur == 0.0f;
    const std::string drop = noMatch ? "no good keypoint match to the next frame"
                                     : "similarity " + formatValue(s.combined) + " below " +
                                           formatValue(d.cutThreshold);
    switch (cut.verdict) {
        // The re-check that backs a placed cut is stored one pair after it: for a cut at pair 9,
        // told at frame 10, the lookup asks for pair 10.
        case CutVerdict::Placed: {
            out.cut = kPlaced;
            out.cutReason = "cut: " + drop;
            if (const shots::Recheck* r = recheckAt(d, cut.pair + 1))
                out.cutReason += "; the frames on either side differ (re-check " +
                                 formatValue(r->similarity) + ", not above " +
                                 formatValue(d.recheckThreshold) + ")";
            break;
        }
        case CutVerdict::Momentary: {
            out.cut = "suppressed";
            out.cutReason = drop + ", but the frames on either side still match";
            // Here the re-check is found through `related`, not next to the cut's own pair, so the
            // text also names the frame where it was made.
            if (const shots::Recheck* r = recheckAt(d, cut.related))
                out.cutReason += " (re-check at " + frameText(frameOfPair(r->pair)) + ": " +
                                 formatValue(r->similarity) + ", above " +
                                 formatValue(d.recheckThreshold) + ")";
            out.cutReason += ": a momentary disturbance";
            break;
        }
        case CutVerdict::Context:
            out.cut = "suppressed";
            out.cutReason = drop + ", but the " + std::to_string(d.contextPairs) +
                            " pairs before are all below " + formatValue(d.contextThreshold) +
                            ": the picture was already changing (context rule)";
            break;
        // `related` is the pair of the earlier cut that started the quiet time, so it goes through
        // frameOfPair like any other pair.
        case CutVerdict::QuietTime:
            out.cut = "quiet time";
            out.cutReason = drop + ", within the quiet time of " + std::to_string(d.quietPairs) +
                            " frames after the cut at " + frameText(frameOfPair(cut.related)) +
                            ": not examined";
            break;
        case CutVerdict::OutsideScan:
            out.cut = "not examined";
            out.cutReason = drop + ", at the first pair or the last two, which are never examined";
            break;
        case CutVerdict::NoMatches:
            out.cut = "no candidate";
            out.cutReason = "no good keypoint match here nor to the frame after (too few "
                            "keypoints, or frames that failed to decode): no cut candidate";
            break;
    }
}

// How the candidate passed the checks, for a confirmed one.
std::string howConfirmed(const shots::GradualDecision& g, const shots::ShotDecisions& d) {
    // A slice window takes precedence over the brightness value, and its 0-based position is
    // shifted for the reader: position 41 reads as frame 42. Without one, the candidate is
    // described by its brightness change.
    if (g.sliceWindow)
        return "inclined slice line in the window from " +
               frameText(frameOfPosition(*g.sliceWindow));
    return "steady brightness change " + formatValue(g.monotonic.value_or(0.0f)) + " above " +
           formatValue(d.checkAcceptance);
}

std::string whyNoChange(const shots::GradualDecision& g, const shots::ShotDecisions& d) {
    std::string text = "no steady brightness change (best " +
                       formatValue(g.monotonic.value_or(0.0f)) + ", needs above " +
                       formatValue(d.checkAcceptance) + ")";
    // Three different reasons for finding no slice line. Whether a search ran is asked first,
    // because a window count of zero is only explained as an empty span when there was one.
    if (!g.sliceSearched)
        text += "; score " + formatValue(g.score) + " not above " + formatValue(d.strongScore) +
                ", so no slice line search";
    else if (g.sliceWindows == 0)
        text += "; its span is empty, so there is no window to search for a slice line";
    else
        text += "; no inclined slice line in " + std::to_string(g.sliceWindows) +
                (g.sliceWindows == 1 ? " window" : " windows");
    return text;
}

// Works in two stages. Four verdicts are final and return from the switch with their whole text.
// The other three (reversed span, confirmed, unverified) only fill `checks`, and the merge result
// then settles the outcome and completes the sentence.
void describeGradual(const shots::GradualDecision& g, const shots::MergeDecision* merge,
                     const shots::ShotDecisions& d, FrameDecision& out) {
    // Set before the switch so that candidates which return early also keep their link to the
    // decision. It points into the caller's decisions, which must outlive the result.
    out.candidate = &g;
    std::string checks;
    switch (g.verdict) {
        case GradualVerdict::BelowScore:
            out.gradual = "not examined";
            out.gradualReason = "valley score " + formatValue(g.score) + " below " +
                                formatValue(d.scoreThreshold);
            return;
        case GradualVerdict::NoSteadyChange:
            out.gradual = "rejected";
            out.gradualReason = whyNoChange(g, d);
            return;
        case GradualVerdict::SimilarEnds:
            out.gradual = "rejected";
            out.gradualReason = howConfirmed(g, d) + "; but the end frames are alike (similarity " +
                                formatValue(g.endSimilarity.value_or(0.0f)) + ", needs below " +
                                formatValue(d.similarityThreshold) + ")";
            return;
        case GradualVerdict::NearCut:
            // The merge keeps it away from that cut's boundary in any case.
            out.gradual = "merged away";
            // The printed reach is one less than cutDistance: a distance of 5 reads as "within 4
            // frames". nearCut is printed as it stands, already a frame number rather than a pair.
            out.gradualReason = "within " + std::to_string(d.cutDistance - 1) +
                                " frames of the cut at " + frameText(g.nearCut) +
                                ", which marks this change: not verified";
            return;
        case GradualVerdict::ReversedSpan:
            checks = "its span ends before it starts: not verified";
            break;
        case GradualVerdict::Confirmed:
            checks = howConfirmed(g, d) + "; end frames differ (similarity " +
                     formatValue(g.endSimilarity.value_or(0.0f)) + ", below " +
                     formatValue(d.similarityThreshold) + ")";
            break;
        // The end similarity is not quoted for this verdict, since an end frame could not be read.
        case GradualVerdict::Unverified:
            checks = howConfirmed(g, d) + "; an end frame could not be read, so it stands";
            break;
    }
    // The null test must come first, as the later branches read `merge`. A candidate with no merge
    // decision is told the same way as one whose score was not high enough.
    if (merge == nullptr || merge->verdict == MergeVerdict::NotAboveScore) {
        out.gradual = "not merged";
        out.gradualReason = checks + "; score " + formatValue(g.score) + " not above " +
                            formatValue(d.scoreThreshold);
    } else if (merge->verdict == MergeVerdict::NearBoundary) {
        out.gradual = "merged away";
        out.gradualReason = checks + "; within " + std::to_string(d.boundaryReach) +
                            " frames of the boundary at " + frameText(merge->boundary);
    } else {
        out.gradual = kPlaced;
        out.gradualReason = "gradual transition: " + checks;
    }
}

}  // namespace

// Six significant digits, not six decimals: 0.123456789 gives 0.123457, and 1234567 gives
// 1.23457e+06.
std::string formatValue(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Undoes the + 1 of frameOfPair, and both limits count as measured: with averageFirst 10 and
// averageLast 20, frames 11 to 21 give true.
bool averageMeasured(const shots::ShotDecisions& decisions, int frame) {
    const int pair = frame - 1;
    return pair >= decisions.averageFirst && pair <= decisions.averageLast;
}

std::map<int, FrameDecision> frameDecisions(const shots::ShotRun& run,
                                            const shots::ShotDecisions& decisions) {
    std::map<int, FrameDecision> frames;
    // describeCut indexes run.pairs without a check of its own, so pairs outside it are skipped
    // here, before frames[] would create an empty entry. The test for negative values comes before
    // the cast, which would turn them into huge numbers.
    for (const shots::CutDecision& cut : decisions.cuts)
        if (cut.pair >= 0 && static_cast<std::size_t>(cut.pair) < run.pairs.size())
            describeCut(run, decisions, cut, frames[frameOfPair(cut.pair)]);
    // frames[] returns the entry the cut pass may already have made, and describeGradual leaves
    // its cut fields alone. Should two candidates share a pair, the later one's text replaces the
    // earlier one's.
    for (const shots::GradualDecision& g : decisions.graduals) {
        // Merge decisions are matched by pair, not by position in the list, so the two lists need
        // not have the same length or order.
        const auto merge = std::find_if(
            decisions.merges.begin(), decisions.merges.end(),
            [&g](const shots::MergeDecision& m) { return m.pair == g.pair; });
        describeGradual(g, merge != decisions.merges.end() ? &*merge : nullptr, decisions,
                        frames[frameOfPair(g.pair)]);
    }
    return frames;
}

}  // namespace shotscene
