// The smoothed similarity curve, its valleys and the gradual candidates, on
// hand-built combined values. Most curves here are 1.0 with a few zeros: a
// zero at pair z lowers smoothed by 1/11 over z - 5 ... z + 5, so two zeros
// 10 apart give one record at 9/11, a strict local minimum.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "shots/transition_profile.hpp"

namespace {

using shots::FrameSimilarity;
using shots::TransitionProfile;

std::vector<FrameSimilarity> pairsWithCombined(const std::vector<float>& combined) {
    std::vector<FrameSimilarity> pairs(combined.size());
    for (std::size_t i = 0; i < combined.size(); ++i) pairs[i].combined = combined[i];
    return pairs;
}

// count pairs of combined 1.0, with 0.0 at the given pairs.
std::vector<FrameSimilarity> onesWithZerosAt(int count, const std::vector<int>& zeros) {
    std::vector<float> combined(count, 1.0f);
    for (int z : zeros) combined[z] = 0.0f;
    return pairsWithCombined(combined);
}

float elevenths(int n) { return static_cast<float>(n / 11.0); }

std::vector<int> candidateCentres(const std::vector<TransitionProfile>& profile) {
    std::vector<int> centres;
    for (std::size_t k = 0; k < profile.size(); ++k)
        if (profile[k].gradualScore != 0.0f) centres.push_back(static_cast<int>(k));
    return centres;
}

std::vector<int> valleys(const std::vector<TransitionProfile>& profile) {
    std::vector<int> found;
    for (std::size_t k = 0; k < profile.size(); ++k)
        if (profile[k].valleyDepth != 0.0f) found.push_back(static_cast<int>(k));
    return found;
}

TEST(TransitionProfile, ConstantCurveHasFixedEndsAndNoValley) {
    const std::vector<TransitionProfile> profile =
        shots::buildTransitionProfile(pairsWithCombined(std::vector<float>(60, 0.5f)));
    ASSERT_EQ(profile.size(), 60u);
    for (int k = 0; k < 60; ++k) {
        const float expected = k < 5 ? 0.0f : k >= 55 ? 1.0f : 0.5f;
        EXPECT_EQ(profile[k].smoothed, expected) << "record " << k;
    }
    EXPECT_EQ(profile[0].slope, 0.0f);
    EXPECT_EQ(profile[5].slope, 0.5f);
    EXPECT_EQ(profile[55].slope, 0.5f);
    EXPECT_TRUE(valleys(profile).empty());
    EXPECT_TRUE(candidateCentres(profile).empty());
}

TEST(TransitionProfile, SingleCutGivesFlatBottomWithoutValley) {
    const std::vector<TransitionProfile> profile =
        shots::buildTransitionProfile(onesWithZerosAt(60, {30}));
    for (int k = 5; k < 55; ++k) {
        const float expected = (k >= 25 && k <= 35) ? elevenths(10) : 1.0f;
        EXPECT_EQ(profile[k].smoothed, expected) << "record " << k;
    }
    EXPECT_TRUE(valleys(profile).empty());
    EXPECT_TRUE(candidateCentres(profile).empty());
}

// The running sum is a float, added left to right: 1.0 followed by ten tiny
// values stays 1.0, while the tiny values first add up to something that
// survives the addition of 1.0.
TEST(TransitionProfile, MovingAverageSumsInFloatFromTheLeft) {
    std::vector<float> combined(40, 3e-8f);
    combined[20] = 1.0f;
    const std::vector<TransitionProfile> profile =
        shots::buildTransitionProfile(pairsWithCombined(combined));
    EXPECT_EQ(profile[25].smoothed, static_cast<float>(1.0 / 11.0));  // 1.0 added first
    EXPECT_GT(profile[15].smoothed, profile[25].smoothed);            // 1.0 added last
}

struct ShortCase {
    int pairs;
    std::vector<float> smoothed;
};

// With fewer than 11 pairs there is no moving average; where the fixed ends
// overlap the 1.0 wins.
TEST(TransitionProfile, ShortTablesHoldOnlyTheFixedEnds) {
    const ShortCase cases[] = {
        {5, {1, 1, 1, 1, 1}},
        {7, {0, 0, 1, 1, 1, 1, 1}},
        {10, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {11, {0, 0, 0, 0, 0, 0.5f, 1, 1, 1, 1, 1}},
    };
    for (const ShortCase& tc : cases) {
        SCOPED_TRACE(tc.pairs);
        const std::vector<TransitionProfile> profile =
            shots::buildTransitionProfile(pairsWithCombined(std::vector<float>(tc.pairs, 0.5f)));
        ASSERT_EQ(profile.size(), tc.smoothed.size());
        for (std::size_t k = 0; k < profile.size(); ++k)
            EXPECT_EQ(profile[k].smoothed, tc.smoothed[k]) << "record " << k;
        EXPECT_TRUE(candidateCentres(profile).empty());
    }
}

// A wide V in combined (0 at pair 30, rising by 1/8 per pair to 1.0) makes a
// strict minimum at 30; its descent starts at 17, its ascent levels off at
// 43, and a later zero at 60 makes the curve fall again at 55.
TEST(TransitionProfile, ValleyTakesItsPeaksAndFormsCandidate) {
    std::vector<float> combined(80, 1.0f);
    for (int d = 0; d < 8; ++d) {
        combined[30 - d] = d / 8.0f;
        combined[30 + d] = d / 8.0f;
    }
    combined[60] = 0.0f;
    const std::vector<TransitionProfile> profile =
        shots::buildTransitionProfile(pairsWithCombined(combined));

    EXPECT_EQ(valleys(profile), std::vector<int>{30});
    const TransitionProfile& v = profile[30];
    EXPECT_EQ(v.smoothed, static_cast<float>(3.75 / 11.0));
    EXPECT_EQ(v.leftPeak, 17.0f);
    EXPECT_EQ(v.rightPeak, 54.0f);  // the level stretch 43 ... 54 belongs to the rise
    const float depth = 2.0f * (1.0f - v.smoothed);
    EXPECT_FLOAT_EQ(v.valleyDepth, depth);

    EXPECT_EQ(candidateCentres(profile), std::vector<int>{30});
    EXPECT_EQ(v.gradualScore, v.valleyDepth);
    EXPECT_EQ(v.gradualStart, 17.0f);
    EXPECT_EQ(v.gradualEnd, 54.0f);
}

struct Candidate {
    int centre;
    float score;
    float start;
    float end;
};

struct CandidateCase {
    const char* name;
    int pairs;
    std::vector<int> zeros;
    std::vector<int> valleys;
    std::vector<Candidate> candidates;
    std::vector<int> halves = {};  // pairs with combined 0.5
};

// In the longer cases a lone zero at 80 makes the curve fall at 75, so the
// last ascent has its own right peak (74).
const CandidateCase kCandidateCases[] = {
    // Valleys at 35 (depth 2/11) and 45 (3/11) join: centre 40.
    {"valleys 10 apart form one candidate",
     100, {30, 40, 50, 80}, {35, 45},
     {{40, elevenths(5), 34.0f, 74.0f}}},
    // Valleys at 30 (8/11 after a descent from 28, depth 3/11) and 39 (4/11):
    // centre 34.5, rounded up.
    {"valleys 9 apart: centre rounded up",
     100, {25, 34, 35, 44, 80}, {30, 39},
     {{35, elevenths(7), 28.0f, 74.0f}}},
    // Valleys at 30 (2/11) and 50 (4/11); the dip at 40 has no strict minimum.
    {"valleys 20 apart form two candidates",
     100, {25, 35, 45, 46, 55, 80}, {30, 50},
     {{30, elevenths(2), 29.0f, 39.0f}, {50, elevenths(4), 49.0f, 74.0f}}},
    // Valleys at 35, 45 (2/11 each) and 58 (3/11). The scan resumes at 46 and
    // finds 58, which takes 45 in again: centre 51.5, rounded up, starting at
    // 45's left peak.
    {"a valley joins two candidates",
     100, {30, 40, 50, 53, 63, 80}, {35, 45, 58},
     {{40, elevenths(4), 34.0f, 47.0f}, {52, elevenths(5), 44.0f, 74.0f}}},
    // As above but without the zero at 80: nothing falls after the valley at
    // 50, which keeps the right peak of the valley at 30.
    {"right peak carried from the previous valley",
     100, {25, 35, 45, 46, 55}, {30, 50},
     {{30, elevenths(2), 29.0f, 39.0f}, {50, elevenths(3), 49.0f, 39.0f}}},
    // A shallow valley at 30 (depth 1/11, from two pairs at 0.5) joins the deep
    // one at 42 (3/11) and becomes the candidate's start.
    {"shallow valley joins a deep one",
     100, {37, 47, 80}, {30, 42},
     {{36, elevenths(4), 29.0f, 74.0f}}, {25, 35}},
    // One valley (depth 2/11) at 13, the first record the scan examines; the
    // zero at 24 makes the curve fall at 19.
    {"valley at 13 with 27 pairs", 27, {8, 18, 24}, {13}, {{13, elevenths(2), 12.0f, 18.0f}}},
    {"valley at 13 with 26 pairs: no scan", 26, {8, 18, 24}, {13}, {}},
};

TEST(TransitionProfile, ValleysFormCandidates) {
    for (const CandidateCase& tc : kCandidateCases) {
        SCOPED_TRACE(tc.name);
        std::vector<FrameSimilarity> pairs = onesWithZerosAt(tc.pairs, tc.zeros);
        for (int h : tc.halves) pairs[h].combined = 0.5f;
        const std::vector<TransitionProfile> profile = shots::buildTransitionProfile(pairs);
        EXPECT_EQ(valleys(profile), tc.valleys);
        std::vector<int> centres;
        for (const Candidate& c : tc.candidates) centres.push_back(c.centre);
        ASSERT_EQ(candidateCentres(profile), centres);
        for (const Candidate& c : tc.candidates) {
            const TransitionProfile& r = profile[c.centre];
            EXPECT_FLOAT_EQ(r.gradualScore, c.score) << "centre " << c.centre;
            EXPECT_EQ(r.gradualStart, c.start) << "centre " << c.centre;
            EXPECT_EQ(r.gradualEnd, c.end) << "centre " << c.centre;
        }
    }
}

// Without any fall after an ascent, the right peak keeps the value it had
// before, initially 1; the depth is then measured against record 1.
TEST(TransitionProfile, RightPeakCarriesOverWhenNothingFallsAfter) {
    const std::vector<TransitionProfile> profile =
        shots::buildTransitionProfile(onesWithZerosAt(60, {25, 35}));
    EXPECT_EQ(valleys(profile), std::vector<int>{30});
    const TransitionProfile& v = profile[30];
    EXPECT_EQ(v.leftPeak, 29.0f);
    EXPECT_EQ(v.rightPeak, 1.0f);
    EXPECT_FLOAT_EQ(v.valleyDepth, elevenths(9) + elevenths(1));  // 9/11 - 0 and 10/11 - 9/11
}

}  // namespace
