#include "shots/transition_profile.hpp"

#include <cmath>

namespace shots {

namespace {

// Records at each end of the table that get a fixed smoothed value instead of
// a moving average: 0.0 at the start, 1.0 at the end.
constexpr int kFixedEnd = 5;
// The moving average spans the record and kHalfWindow records on each side.
constexpr int kHalfWindow = 5;
constexpr double kWindowLength = 11.0;

// A valley deeper than this starts a gradual candidate; valleys deeper than
// kJoinDepth within kJoinReach records of it join the candidate. Both are
// compared in double precision with the float depths.
constexpr double kCandidateDepth = 0.15;
constexpr double kJoinDepth = 0.05;
constexpr int kJoinReach = 13;
// The candidate scan runs over k = kScanStart ... pairCount - kScanEndMargin - 1.
constexpr int kScanStart = 13;
constexpr int kScanEndMargin = 13;

void smooth(const std::vector<FrameSimilarity>& pairs, std::vector<TransitionProfile>& profile) {
    const int count = static_cast<int>(pairs.size());
    for (int k = 0; k < kFixedEnd; ++k) profile[k].smoothed = 0.0f;
    // Written second, so that the 1.0 wins where the two ends overlap.
    for (int k = count - kFixedEnd; k < count; ++k) profile[k].smoothed = 1.0f;

    for (int k = kFixedEnd; k + kHalfWindow <= count - 1; ++k) {
        // Left to right, the running sum rounded to float after each addition.
        float sum = 0.0f;
        for (int j = k - kHalfWindow; j <= k + kHalfWindow; ++j) sum = sum + pairs[j].combined;
        profile[k].smoothed = static_cast<float>(sum / kWindowLength);
    }
}

void computeSlopes(std::vector<TransitionProfile>& profile) {
    for (std::size_t k = 1; k < profile.size(); ++k)
        profile[k].slope = profile[k].smoothed - profile[k - 1].smoothed;
}

// Marks every strict local minimum of the smoothed curve with its depth and
// the peaks on either side. The peak indices carry over to the next valley
// when a search finds none.
void findValleys(std::vector<TransitionProfile>& profile) {
    const int count = static_cast<int>(profile.size());
    int leftPeak = 1;
    int rightPeak = 1;
    for (int k = 1; k <= count - 2; ++k) {
        if (!(profile[k].slope < 0.0f && profile[k + 1].slope > 0.0f)) continue;

        for (int j = k - 1; j >= 1; --j) {
            if (profile[j].slope >= 0.0f) {
                leftPeak = j;
                break;
            }
        }
        for (int j = k + 1; j <= count - 1; ++j) {
            if (profile[j].slope < 0.0f) {
                rightPeak = j - 1;
                break;
            }
        }

        const float bottom = profile[k].smoothed;
        const float rise = std::fabs(bottom - profile[rightPeak].smoothed);
        const float descent = std::fabs(bottom - profile[leftPeak].smoothed);
        profile[k].valleyDepth = rise + descent;
        profile[k].leftPeak = static_cast<float>(leftPeak);
        profile[k].rightPeak = static_cast<float>(rightPeak);
    }
}

// Groups deep valleys with the valleys near them into gradual candidates,
// each recorded at the centre of the group.
void findCandidates(std::vector<TransitionProfile>& profile) {
    const int count = static_cast<int>(profile.size());
    int k = kScanStart;
    while (k < count - kScanEndMargin) {
        if (!(profile[k].valleyDepth > kCandidateDepth)) {
            ++k;
            continue;
        }
        float score = 0.0f;
        int lowest = k;
        int highest = k;
        for (int j = k - kJoinReach; j <= k + kJoinReach; ++j) {
            if (!(profile[j].valleyDepth > kJoinDepth)) continue;
            score = score + profile[j].valleyDepth;
            if (j < lowest)
                lowest = j;
            else if (j > highest)
                highest = j;
        }
        const int centre = static_cast<int>(std::ceil((lowest + highest) * 0.5));
        profile[centre].gradualScore = score;
        profile[centre].gradualStart = profile[lowest].leftPeak;
        profile[centre].gradualEnd = profile[highest].rightPeak;
        k = highest + 1;
    }
}

}  // namespace

MeasuredRange measuredAverageRange(int pairCount) {
    // As smooth() computes it: every k from kFixedEnd with kHalfWindow records
    // after it.
    return {kFixedEnd, pairCount - 1 - kHalfWindow};
}

std::vector<TransitionProfile> buildTransitionProfile(const std::vector<FrameSimilarity>& pairs) {
    std::vector<TransitionProfile> profile(pairs.size());
    if (pairs.size() < static_cast<std::size_t>(kFixedEnd)) return profile;
    smooth(pairs, profile);
    computeSlopes(profile);
    findValleys(profile);
    findCandidates(profile);
    return profile;
}

}  // namespace shots
