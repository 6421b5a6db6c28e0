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

bool nearCut(const std::vector<ShotRecord>& cutShots, int c) {
    for (const ShotRecord& cut : cutShots)
        if (std::abs(cut.last - c) < kCutDistance) return true;
    return false;
}

// Steady brightness change over the span [a, b], or over the first of its
// 10-frame windows that shows one.
bool brightnessChangesSteadily(TransitionEvidence& evidence, int a, int b) {
    const int span = b - a;
    if (span <= kShortSpan) return evidence.monotonicPointFraction(a, b) > kCheckAcceptance;
    const int windows = (span - kCheckWindow) / kCheckStep;
    for (int t = 0; t < windows; ++t) {
        const int s = a + kCheckStep * t;
        if (evidence.monotonicPointFraction(s, s + kCheckWindow) > kCheckAcceptance) return true;
    }
    return false;
}

// The first 20-frame window from a on, starting before b, that holds an
// inclined slice line; its first frame, or nothing.
std::optional<int> findSliceLineWindow(TransitionEvidence& evidence, int a, int b) {
    for (int p = a; p < b; p += kSearchStep)
        if (evidence.hasInclinedSliceLine(p, p + kSearchWindow)) return p;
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
                            float scoreThreshold, float similarityThreshold) {
    if (record.gradualScore < scoreThreshold) return;
    if (nearCut(cutShots, index)) return;

    // Start and end are whole frame positions held as floats.
    const int a = static_cast<int>(record.gradualStart);
    const int b = static_cast<int>(record.gradualEnd);
    if (b - a < 0) return;

    if (!brightnessChangesSteadily(evidence, a, b)) {
        const std::optional<int> window = record.gradualScore > kStrongScore
                                              ? findSliceLineWindow(evidence, a, b)
                                              : std::nullopt;
        if (!window) {
            reject(record);
            return;
        }
        record.gradualStart = static_cast<float>(*window);
        record.gradualEnd = static_cast<float>(*window + kSearchWindow);
    }

    // Confirmed only when the frames at the two ends differ; a span whose
    // end frame cannot be read stays standing.
    const std::optional<float> similarity = evidence.endFrameSimilarity(
        static_cast<int>(record.gradualStart), static_cast<int>(record.gradualEnd));
    if (similarity && *similarity >= similarityThreshold) reject(record);
}

void verifyGradualTransitions(std::vector<TransitionProfile>& profile,
                              const std::vector<ShotRecord>& cutShots,
                              TransitionEvidence& evidence, float scoreThreshold,
                              float similarityThreshold) {
    for (std::size_t i = 0; i < profile.size(); ++i)
        verifyGradualCandidate(profile[i], static_cast<int>(i), cutShots, evidence,
                               scoreThreshold, similarityThreshold);
}

}  // namespace shots
