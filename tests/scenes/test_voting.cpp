/*
 * Covers the voting that turns many random trials into scene starts, one step at a time. A
 * generator with a fixed start yields two draws per trial, trialLimits maps them to a gap window
 * and a distance threshold, and the votes gathered per record are judged by startsScene, which
 * findSceneStarts applies along the table. The values sit on both sides of each limit, so a
 * shifted comparison or a changed rounding shows up.
 */
#include <vector>

#include <gtest/gtest.h>

#include "scenes/scene_voting.hpp"
#include "scenes/trial_random.hpp"

namespace {

// Every trial's limits derive from this sequence, so another generator or start value would change
// the votes.
TEST(TrialRandom, FirstDrawsFromFixedStart) {
    scenes::TrialRandom random;
    std::vector<int> draws;
    for (int i = 0; i < 5; ++i) draws.push_back(random.next());
    EXPECT_EQ(draws, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

// The window is 700 + 4300 * r1 / 32768 rounded down, so the largest draw gives 4999, not 5000.
// The threshold divides by 32767 instead and does reach 0.75.
TEST(TrialLimits, WindowAndThresholdFromDraws) {
    const struct {
        int r1, r2;
        int window;
        double threshold;
    } cases[] = {
        {0, 0, 700, 0.0},
        {32767, 32767, 4999, 0.75},
        {41, 18467, 705, 18467 / 32767.0 * 0.75},  // the first trial of every run
        {7621, 1, 1700, 1 / 32767.0 * 0.75},       // 4300 * 7621 / 32768 = 1000.08
        {7620, 16384, 1699, 16384 / 32767.0 * 0.75},
    };
    for (const auto& c : cases) {
        const scenes::TrialLimits limits = scenes::trialLimits(c.r1, c.r2);
        EXPECT_EQ(limits.window, c.window) << c.r1;
        // Compared exactly, so the order of division and multiplication matters.
        EXPECT_EQ(limits.threshold, c.threshold) << c.r2;
    }
}

// The votes needed depend on the record before: after 1899 votes 1901 are enough, but after 1900
// it takes 2901. After 2901 even 5000 votes count with 1900 two records before, but not with 1901.
TEST(SceneStartRule, VotesOfRecordAndTwoBefore) {
    const struct {
        int twoBefore, before, here;
        bool starts;
    } cases[] = {
        {0, 0, 1901, true},         {0, 0, 1900, false},        {0, 1900, 2900, false},
        {0, 1900, 2901, true},      {1901, 2901, 5000, false},  {1900, 2901, 5000, true},
        {5000, 2900, 2901, true},   {0, 1899, 1901, true},
    };
    for (const auto& c : cases) {
        const std::vector<int> votes{c.twoBefore, c.before, c.here};
        EXPECT_EQ(scenes::startsScene(votes, 2), c.starts)
            << c.twoBefore << " " << c.before << " " << c.here;
    }
}

// In the third case record 2 is judged, with 0 votes two before, and starts a scene; record 3 is
// the end record and is skipped despite its 10000 votes.
TEST(FindSceneStarts, ScansRecordsTwoToNextToLast) {
    const struct {
        const char* name;
        std::vector<int> votes;
        std::vector<int> starts;
    } cases[] = {
        {"one shot and end record: no scan", {0, 10000}, {}},
        {"two shots: no scan", {0, 10000, 10000}, {}},
        {"record 1 never starts, end record never read", {0, 10000, 10000, 10000}, {2}},
        {"consecutive strong starts", {0, 0, 3000, 3000, 0, 10000}, {2, 3}},
        {"start at the next-to-last record", {0, 0, 0, 0, 2000, 0}, {4}},
    };
    for (const auto& c : cases) EXPECT_EQ(scenes::findSceneStarts(c.votes), c.starts) << c.name;
}

}  // namespace
