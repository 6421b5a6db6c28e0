#include "shots/cut_selection.hpp"

#include <algorithm>

namespace shots {

namespace {

// A candidate after kContextStart is dropped when the kContextPairs pairs
// before it are all below kContextThreshold: the content was already
// changing, so the drop is no clean cut.
constexpr int kContextStart = 6;
constexpr int kContextPairs = 4;
constexpr double kContextThreshold = 0.05;
// A suppressedCuts entry e drops candidates at e - kSuppressionReach ... e.
constexpr int kSuppressionReach = 2;
// Frame rates outside [0, kMaxFrameRate) (or NaN) give no quiet time after a
// cut; this keeps the conversion to int defined.
constexpr float kMaxFrameRate = 1e6f;
// A gradual boundary needs more than kBoundaryReach frames to every boundary
// already listed.
constexpr int kBoundaryReach = 12;

// Pairs to pass over after a cut: half a second of video.
int quietPairs(float frameRate) {
    if (!(frameRate >= 0.0f && frameRate < kMaxFrameRate)) return 0;
    return static_cast<int>(frameRate) / 2;
}

bool isCandidate(const std::vector<FrameSimilarity>& pairs, int j, float cutThreshold) {
    const auto ratioSum = [&](int i) { return pairs[i].matchRatioCur + pairs[i].matchRatioPrev; };
    // Without any good match the histograms are not consulted; two such pairs
    // in a row (frames that failed to decode) are no cut.
    if (ratioSum(j) == 0.0f) return ratioSum(j + 1) != 0.0f;
    return pairs[j].combined < cutThreshold;
}

bool isSuppressed(const std::vector<int>& suppressedCuts, int j) {
    return std::any_of(suppressedCuts.begin(), suppressedCuts.end(),
                       [j](int e) { return e >= j && e <= j + kSuppressionReach; });
}

bool followsDissimilarPairs(const std::vector<FrameSimilarity>& pairs, int j) {
    if (j <= kContextStart) return false;
    for (int i = j - kContextPairs; i < j; ++i)
        if (!(pairs[i].combined < kContextThreshold)) return false;
    return true;
}

// The frames of the candidate of record `record` that became the boundary
// after frame `boundary`. Its span holds 0-based positions; a span the
// verification left reaching past the video or not around the boundary
// (its window moved) is widened or cut to the video, so the transition always
// spans the boundary and at least its two frames.
GradualTransition gradualTransitionAt(const TransitionProfile& record, int boundary,
                                      int frameCount) {
    GradualTransition t;
    t.boundary = boundary;
    t.first = std::clamp(static_cast<int>(record.gradualStart) + 1, 1, boundary);
    t.last = std::clamp(static_cast<int>(record.gradualEnd) + 1, boundary + 1,
                        std::max(boundary + 1, frameCount));
    return t;
}

}  // namespace

std::vector<ShotRecord> detectCuts(const std::vector<FrameSimilarity>& pairs, int frameCount,
                                   float cutThreshold, float frameRate,
                                   std::vector<int> suppressedCuts) {
    const int skip = quietPairs(frameRate);
    std::vector<int> lasts;
    // Pair 0 and the last two pairs are never examined, so the last shot has
    // at least three frames.
    int j = 1;
    while (j <= frameCount - 4) {
        if (!isCandidate(pairs, j, cutThreshold) || isSuppressed(suppressedCuts, j) ||
            followsDissimilarPairs(pairs, j)) {
            ++j;
            continue;
        }
        // A cut at pair j ends its shot at frame j + 1.
        lasts.push_back(j + 1);
        j += 2 + skip;
    }
    lasts.push_back(frameCount);
    return shotsEndingAt(lasts);
}

std::vector<ShotRecord> mergeShotBoundaries(const std::vector<ShotRecord>& cutShots,
                                            const std::vector<TransitionProfile>& profile,
                                            int frameCount, float scoreThreshold,
                                            std::vector<GradualTransition>* transitions) {
    std::vector<int> boundaries;
    boundaries.reserve(cutShots.size());
    for (const ShotRecord& shot : cutShots) boundaries.push_back(shot.last);

    const int pairCount = std::min(frameCount - 1, static_cast<int>(profile.size()));
    int c = 0;
    while (c < pairCount) {
        if (!(profile[c].gradualScore > scoreThreshold)) {
            ++c;
            continue;
        }
        // A boundary at c + 1 ends a shot at the earlier frame of pair c. The
        // first listed boundary within reach decides where the scan resumes.
        const int boundary = c + 1;
        const auto near = std::find_if(boundaries.begin(), boundaries.end(), [boundary](int t) {
            return t - kBoundaryReach - 1 < boundary && boundary < t + kBoundaryReach + 1;
        });
        if (near != boundaries.end()) {
            c = *near + kBoundaryReach;
            continue;
        }
        boundaries.push_back(boundary);
        if (transitions != nullptr)
            transitions->push_back(gradualTransitionAt(profile[c], boundary, frameCount));
        c += kBoundaryReach + 1;
    }

    std::sort(boundaries.begin(), boundaries.end());
    return shotsEndingAt(boundaries);
}

}  // namespace shots
