#include "shots/verify_transitions.hpp"

#include <cstdlib>
#include <optional>

namespace shots {

namespace {

// A candidate whose index lies less than this from a cut's last frame is left
// alone: the cut already places the boundary there.
constexpr int kCutDistance = 12;
// Spans up to this length get one brightness check over the whole span;
// longer ones are checked in windows of kCheckWindow frames every kCheckStep.
constexpr int kShortSpan = 12;
constexpr int kCheckWindow = 10;
constexpr int kCheckStep = 2;
// The brightness check confirms when its fraction is above this (a double
// constant, so a float fraction is compared in double precision).
constexpr double kCheckAcceptance = 0.15;
// Only candidates scoring above this get the slice line search, in windows
// of kSearchWindow frames every kSearchStep.
constexpr double kStrongScore = 0.5;
constexpr int kSearchWindow = 20;
constexpr int kSearchStep = 10;

const ShotRecord* nearCut(const std::vector<ShotRecord>& cutShots, int c) {
    for (const ShotRecord& cut : cutShots)
        if (std::abs(cut.last - c) < kCutDistance) return &cut;
    return nullptr;
}

// Steady brightness change over the span [a, b], or over the first of its
// 10-frame windows that shows one. With `decision`, the highest fraction
// measured and where.
bool brightnessChangesSteadily(TransitionEvidence& evidence, int a, int b,
                               GradualDecision* decision) {
    auto measure = [&](int first, int end) {
        const float fraction = evidence.monotonicPointFraction(first, end);
        if (decision != nullptr && (!decision->monotonic || fraction > *decision->monotonic)) {
            decision->monotonic = fraction;
            decision->monotonicStart = first;
        }
        return fraction > kCheckAcceptance;
    };
    const int span = b - a;
    if (span <= kShortSpan) return measure(a, b);
    const int windows = (span - kCheckWindow) / kCheckStep;
    for (int t = 0; t < windows; ++t) {
        const int s = a + kCheckStep * t;
        if (measure(s, s + kCheckWindow)) return true;
    }
    return false;
}

// The first 20-frame window from a on, starting before b, that holds an
// inclined slice line; its first frame, or nothing.
std::optional<int> findSliceLineWindow(TransitionEvidence& evidence, int a, int b,
                                       GradualDecision* decision) {
    if (decision != nullptr) decision->sliceSearched = true;
    for (int p = a; p < b; p += kSearchStep) {
        if (decision != nullptr) ++decision->sliceWindows;
        if (evidence.hasInclinedSliceLine(p, p + kSearchWindow)) return p;
    }
    return std::nullopt;
}

void reject(TransitionProfile& record) {
    record.gradualScore = 0.0f;
    record.gradualStart = -1.0f;
    record.gradualEnd = -1.0f;
}

}  // namespace

void verifyGradualCandidate(TransitionProfile& record, int index,
                            const std::vector<ShotRecord>& cutShots, TransitionEvidence& evidence,
                            float scoreThreshold, float similarityThreshold,
                            GradualDecision* decision) {
    // Start and end are whole frame positions held as floats.
    const int a = static_cast<int>(record.gradualStart);
    const int b = static_cast<int>(record.gradualEnd);
    GradualDecision ignored;
    GradualDecision& d = decision != nullptr ? *decision : ignored;
    d.pair = index;
    d.score = record.gradualScore;
    d.start = d.verifiedStart = a;
    d.end = d.verifiedEnd = b;
    if (record.gradualScore < scoreThreshold) {
        d.verdict = GradualVerdict::BelowScore;
        return;
    }
    if (const ShotRecord* cut = nearCut(cutShots, index)) {
        d.verdict = GradualVerdict::NearCut;
        d.nearCut = cut->last;
        return;
    }
    if (b - a < 0) {
        d.verdict = GradualVerdict::ReversedSpan;
        return;
    }

    if (!brightnessChangesSteadily(evidence, a, b, decision)) {
        const std::optional<int> window = record.gradualScore > kStrongScore
                                              ? findSliceLineWindow(evidence, a, b, decision)
                                              : std::nullopt;
        if (!window) {
            d.verdict = GradualVerdict::NoSteadyChange;
            reject(record);
            return;
        }
        d.sliceWindow = *window;
        record.gradualStart = static_cast<float>(*window);
        record.gradualEnd = static_cast<float>(*window + kSearchWindow);
    }

    // Confirmed only when the frames at the two ends differ; a span whose
    // end frame cannot be read stays standing.
    d.verifiedStart = static_cast<int>(record.gradualStart);
    d.verifiedEnd = static_cast<int>(record.gradualEnd);
    const std::optional<float> similarity = evidence.endFrameSimilarity(d.verifiedStart, d.verifiedEnd);
    d.endSimilarity = similarity;
    d.verdict = !similarity ? GradualVerdict::Unverified : GradualVerdict::Confirmed;
    if (similarity && *similarity >= similarityThreshold) {
        d.verdict = GradualVerdict::SimilarEnds;
        reject(record);
    }
}

void verifyGradualTransitions(std::vector<TransitionProfile>& profile,
                              const std::vector<ShotRecord>& cutShots,
                              TransitionEvidence& evidence, float scoreThreshold,
                              float similarityThreshold, ShotDecisions* decisions) {
    if (decisions != nullptr) {
        decisions->scoreThreshold = scoreThreshold;
        decisions->similarityThreshold = similarityThreshold;
        decisions->checkAcceptance = kCheckAcceptance;
        decisions->strongScore = kStrongScore;
        decisions->cutDistance = kCutDistance;
    }
    for (std::size_t i = 0; i < profile.size(); ++i) {
        GradualDecision* decision = nullptr;
        if (decisions != nullptr && profile[i].gradualScore != 0.0f)
            decision = &decisions->graduals.emplace_back();
        verifyGradualCandidate(profile[i], static_cast<int>(i), cutShots, evidence,
                               scoreThreshold, similarityThreshold, decision);
    }
}

}  // namespace shots
