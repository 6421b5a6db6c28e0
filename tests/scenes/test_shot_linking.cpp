#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "literal_linking.hpp"
#include "scene_fixtures.hpp"
#include "scenes/keyframe_distance.hpp"
#include "scenes/scene_voting.hpp"
#include "scenes/shot_linking.hpp"
#include "scenes/trial_random.hpp"

namespace {

using keyframes::KeyframeHistograms;
using keyframes::KeyframeHsv;
using scene_fixtures::oneHot;

std::vector<int> groupStarts(const scenes::ShotTable& table, const KeyframeHistograms& histograms,
                             int window, double threshold) {
    std::vector<int> starts;
    scenes::findGroupStarts(scenes::linkShots(table, histograms), window, threshold, starts);
    return starts;
}

// Three keyframes per record.
KeyframeHistograms histogramsOf(const std::vector<std::array<KeyframeHsv, 3>>& records) {
    KeyframeHistograms out;
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

TEST(KeyframeDistance, SmallestOfNinePairs) {
    // Record 1's third keyframe differs from record 0's second by 0.5 in four
    // bins: distance 1. Every other pair lies sqrt(2) apart or more.
    KeyframeHsv near = oneHot(7);
    for (int k : {20, 21, 22, 23}) near[k] = 0.5f;
    KeyframeHsv second = oneHot(7);
    const KeyframeHistograms h = histogramsOf({{oneHot(1), second, oneHot(2)},
                                               {oneHot(3), oneHot(4), near}});
    EXPECT_EQ(scenes::keyframeDistance(h, 0, 1), 1.0f);
    EXPECT_EQ(scenes::keyframeDistance(h, 1, 0), 1.0f);
}

TEST(KeyframeDistance, SumRoundedToFloatAfterEveryAddition) {
    // A first term of 1 followed by 143 terms of 2^-26, each below half a
    // float step at 1: every addition rounds back to 1, so the distance is
    // exactly 1. Summed in double it would come out above 1. With the small
    // terms first they add up before the 1 and the distance is above 1.
    const float small = std::ldexp(1.0f, -13);  // squared: 2^-26
    KeyframeHsv bigFirst{};
    KeyframeHsv bigLast{};
    bigFirst[0] = 1.0f;
    bigLast[keyframes::kHsvValues - 1] = 1.0f;
    for (int k = 1; k < keyframes::kHsvValues; ++k) bigFirst[k] = small;
    for (int k = 0; k < keyframes::kHsvValues - 1; ++k) bigLast[k] = small;
    const KeyframeHsv zero{};
    EXPECT_EQ(scenes::keyframeDistance(histogramsOf({{zero, zero, zero}, {bigFirst, bigFirst, bigFirst}}), 0, 1),
              1.0f);
    EXPECT_GT(scenes::keyframeDistance(histogramsOf({{zero, zero, zero}, {bigLast, bigLast, bigLast}}), 0, 1),
              1.0f);
}

TEST(KeyframeDistance, EntriesPastTheEndAreZero) {
    // Only record 0 is described; record 1 (the end record) reads as zeros.
    const KeyframeHistograms h = histogramsOf({{oneHot(1), oneHot(2), oneHot(3)}});
    EXPECT_EQ(scenes::keyframeDistance(h, 0, 1), 1.0f);
    EXPECT_EQ(scenes::keyframeDistance(h, 1, 1), 0.0f);
}

// Two shots whose keyframes lie exactly 0.5 apart, with a chosen gap between
// them (no end record, so record 1 is the second shot).
struct PairCase {
    const char* name;
    float gap;
    int window;
    double threshold;
    bool linked;
};

const PairCase kPairCases[] = {
    {"close and alike", 0, 700, 0.75, true},
    {"gap equal to the window", 1000, 1000, 0.75, true},
    {"gap one above the window", 1001, 1000, 0.75, false},
    {"gap 4299 within the widest window", 4299, 4999, 0.75, true},
    {"gap 4300 never links", 4300, 4999, 0.75, false},
    {"distance equal to the threshold", 0, 4999, 0.5, false},
    {"distance just below the threshold", 0, 4999, std::nextafter(0.5, 1.0), true},
    {"threshold zero", 0, 4999, 0.0, false},
    {"second shot before the first (negative gap)", -5000, 700, 0.75, true},
};

TEST(LinkShots, GapWindowAndThreshold) {
    KeyframeHsv apart = oneHot(5);
    apart[6] = 0.5f;  // 0.5 from oneHot(5)
    const KeyframeHistograms h = histogramsOf({{oneHot(5), oneHot(5), oneHot(5)},
                                               {apart, apart, apart}});
    for (const PairCase& c : kPairCases) {
        SCOPED_TRACE(c.name);
        const float secondFirst = 100.0f + 1.0f + c.gap;
        const scenes::ShotTable table{{1, 100, 25, 49, 73},
                                      {secondFirst, secondFirst + 99, 0, 0, 0}};
        const std::vector<int> starts = groupStarts(table, h, c.window, c.threshold);
        EXPECT_EQ(starts, c.linked ? std::vector<int>{} : std::vector<int>{1});
    }
}

TEST(LinkShots, ThresholdZeroStartsAGroupAtEveryRecord) {
    const scenes::ShotTable table = scene_fixtures::evenShots(4, 100);
    const KeyframeHistograms alike(3 * 4, oneHot(9));
    EXPECT_EQ(groupStarts(table, alike, 4999, 0.0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(groupStarts(table, alike, 4999, 0.01), (std::vector<int>{4}));  // end record is zeros
}

TEST(LinkShots, GroupStartsWhereNoLinkSpans) {
    // Only the pairs (0, 2), (2, 3) and (4, 5) share a keyframe: records 1
    // and 2 lie inside (0, 2), record 3 inside (2, 3), record 5 inside
    // (4, 5), so the only group starts at record 4.
    const scenes::ShotTable table = scene_fixtures::evenShots(5, 10);  // records 0 to 5
    const KeyframeHistograms h = histogramsOf({
        {oneHot(0), oneHot(10), oneHot(11)},
        {oneHot(12), oneHot(13), oneHot(14)},
        {oneHot(15), oneHot(0), oneHot(1)},
        {oneHot(1), oneHot(16), oneHot(17)},
        {oneHot(2), oneHot(18), oneHot(19)},
        {oneHot(2), oneHot(2), oneHot(2)},
    });
    EXPECT_EQ(groupStarts(table, h, 1000, 0.5), (std::vector<int>{4}));
}

// Random shot tables and histograms for comparing with the reference.
struct RandomCase {
    scenes::ShotTable table;
    KeyframeHistograms histograms;
};

RandomCase randomCase(std::mt19937& rng) {
    RandomCase c;
    std::uniform_int_distribution<int> shotCount(2, 39);
    std::uniform_int_distribution<int> pick(0, 99);
    const int shots = shotCount(rng);
    const bool ordered = pick(rng) < 80;
    // Shot lengths mixing short shots with ones that put later shots near
    // the trial windows (700 to 4999) and the 4300 limit.
    const int lengths[] = {1, 5, 40, 100, 350, 699, 700, 701, 1200, 2150, 4299, 4300, 4301};
    std::uniform_int_distribution<int> lengthPick(0, std::size(lengths) - 1);
    std::uniform_int_distribution<int> anyFrame(1, 20000);
    float next = 1;
    for (int k = 0; k < shots; ++k) {
        float first, last;
        if (ordered) {
            first = next;
            last = first + lengths[lengthPick(rng)] - 1;
            next = last + 1 + (pick(rng) < 10 ? lengths[lengthPick(rng)] : 0);
        } else {
            first = static_cast<float>(anyFrame(rng));
            last = first + static_cast<float>(anyFrame(rng) % 3000);
        }
        const float q = std::floor((last - first) / 4);
        c.table.push_back({first, last, first + q, first + 2 * q, first + 3 * q});
    }
    if (pick(rng) < 85) {
        const float key3 = c.table.back().key3;
        c.table.push_back({key3, key3, key3, key3, key3});
    }

    // Keyframes drawn from a small palette (so some pairs are identical and
    // lie 0 apart) or made fresh; the scale spreads distances around the
    // thresholds.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float scale = 0.02f + 0.12f * unit(rng);
    auto fresh = [&] {
        KeyframeHsv h{};
        for (float& v : h) v = scale * unit(rng);
        return h;
    };
    std::vector<KeyframeHsv> palette;
    for (int i = 0; i < 4; ++i) palette.push_back(fresh());
    const int described = 3 * static_cast<int>(c.table.size()) - (pick(rng) < 50 ? 3 : 0);
    for (int i = 0; i < described; ++i)
        c.histograms.push_back(pick(rng) < 40 ? palette[pick(rng) % palette.size()] : fresh());
    return c;
}

TEST(LinkShots, SameGroupStartsAsReferenceInEveryTrial) {
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
        const RandomCase c = randomCase(rng);
        SCOPED_TRACE("round " + std::to_string(round) + ", " +
                     std::to_string(c.table.size()) + " records");
        const scenes::LinkStaircases links = scenes::linkShots(c.table, c.histograms);
        literal::LinkingRun run = literal::startRun(c.table);
        scenes::TrialRandom random;
        std::vector<int> starts;
        for (int trial = 0; trial < 300; ++trial) {
            const int r1 = random.next();
            const scenes::TrialLimits limits = scenes::trialLimits(r1, random.next());
            literal::runTrial(run, c.histograms, c.table, limits.window, limits.threshold);
            scenes::findGroupStarts(links, limits.window, limits.threshold, starts);
            ASSERT_EQ(starts, run.groupStarts)
                << "trial " << trial << " window " << limits.window << " threshold "
                << limits.threshold;
        }
    }
}

TEST(CountGroupStartVotes, SameVotesAsReference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const RandomCase c = randomCase(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        const int trials = round < 4 ? scenes::kVotingTrials : 700;
        const std::vector<int> votes =
            scenes::countGroupStartVotes(scenes::linkShots(c.table, c.histograms), trials);
        const std::vector<int> reference =
            literal::countGroupStartVotes(c.table, c.histograms, trials);
        ASSERT_EQ(votes, reference);
        EXPECT_EQ(scenes::findSceneStarts(votes), scenes::findSceneStarts(reference));
    }
}

}  // namespace
