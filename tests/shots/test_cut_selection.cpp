// The abrupt-cut pass and the merge of cuts with gradual candidates, on
// hand-built pair tables and profiles.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shots/cut_selection.hpp"

namespace {

using shots::FrameSimilarity;
using shots::ShotRecord;
using shots::TransitionProfile;

// The same float literals appear in the tables below, so the cases "at the threshold" compare
// equal values and show that the comparison is strict.
constexpr float kCutThreshold = 0.01f;
constexpr float kScoreThreshold = 0.3f;

// N - 1 pairs of alike frames: every pair has matches and combined 1.0.
std::vector<FrameSimilarity> alikePairs(int frameCount) {
    // Pair j joins frames j and j + 1 counted from 0. Shots count frames from 1, so a cut at pair
    // j ends the earlier shot at frame j + 1. The match ratios must not be 0 here, or the rule for
    // pairs without matches would fire.
    FrameSimilarity alike;
    alike.histCorrelation = 1.0f;
    alike.histOverlap = 1.0f;
    alike.matchRatioPrev = 0.5f;
    alike.matchRatioCur = 0.5f;
    alike.combined = 1.0f;
    return std::vector<FrameSimilarity>(frameCount - 1, alike);
}

// Last frames alone describe a list of shots once expectContiguous holds, which lets the tables
// list just those.
std::vector<int> lastsOf(const std::vector<ShotRecord>& shots) {
    std::vector<int> lasts;
    for (const ShotRecord& s : shots) lasts.push_back(s.last);
    return lasts;
}

// Every list these passes build starts at 1, has no gaps and ends at N.
void expectContiguous(const std::vector<ShotRecord>& shots, int frameCount) {
    // Fatal because front() and back() need an element. It leaves this helper only; the calling
    // test goes on.
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots.front().first, 1);
    for (std::size_t k = 1; k < shots.size(); ++k)
        EXPECT_EQ(shots[k].first, shots[k - 1].last + 1) << "shot " << k;
    EXPECT_EQ(shots.back().last, frameCount);
}

// One video of alike pairs with some pairs changed. lasts holds the expected last frame of each
// shot, the end of the video included, so a case without cuts expects just {frames}.
struct CutCase {
    const char* name;
    int frames;
    float frameRate;
    std::vector<std::pair<int, float>> combined;  // pair index, combined value
    std::vector<int> noMatches;                   // pairs with all fields 0
    std::vector<int> suppressed;
    std::vector<int> lasts;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Pairs 1 ... N - 4 are examined: for 5 frames that is pair 1 alone, for 4 frames none. In the
// names of the suppressed cases e is the pair under test, so an entry of 20 drops pairs 18, 19 and
// 20 and leaves 17 and 21. In the frame rate cases 25 fps gives 20 + 2 + 12 = 34 as the next pair
// examined: 33 is passed over and 34 ends a shot at 35. 29.97 is cut to 29 before halving, which
// gives 14 and pair 36.
const CutCase kCutCases[] = {
    {"two frames", 2, 25.0f, {}, {}, {}, {2}},
    {"three frames: pair 1 not examined", 3, 25.0f, {{1, 0.0f}}, {}, {}, {3}},
    {"four frames: pair 1 not examined", 4, 25.0f, {{1, 0.0f}}, {}, {}, {4}},
    {"five frames: pair 1 examined", 5, 25.0f, {{1, 0.0f}}, {}, {}, {2, 5}},
    {"five frames: pair 2 not examined", 5, 25.0f, {{2, 0.0f}}, {}, {}, {5}},
    {"pair 0 never a cut", 30, 25.0f, {{0, 0.0f}}, {}, {}, {30}},
    {"last examined pair N - 4", 30, 25.0f, {{26, 0.0f}}, {}, {}, {27, 30}},
    {"pair N - 3 not examined", 30, 25.0f, {{27, 0.0f}}, {}, {}, {30}},
    {"combined at the threshold is no cut", 30, 25.0f, {{10, 0.01f}}, {}, {}, {30}},
    {"combined just below the threshold", 30, 25.0f, {{10, 0.0099999f}}, {}, {}, {11, 30}},
    {"no matches: cut whatever combined", 30, 25.0f, {{10, 1.0f}}, {10}, {}, {11, 30}},
    // Pair 10 is followed by another pair without matches, so the cut falls
    // on pair 11 instead.
    {"no matches twice: the second pair cuts", 30, 25.0f, {}, {10, 11}, {}, {12, 30}},
    {"no matches three times: the third pair cuts", 30, 25.0f, {}, {10, 11, 12}, {}, {13, 30}},
    {"pair 6 skips the context test", 30, 25.0f,
     {{2, 0.04f}, {3, 0.04f}, {4, 0.04f}, {5, 0.04f}, {6, 0.005f}}, {}, {}, {7, 30}},
    {"pair 7 after four dissimilar pairs dropped", 30, 25.0f,
     {{3, 0.04f}, {4, 0.04f}, {5, 0.04f}, {6, 0.04f}, {7, 0.005f}}, {}, {}, {30}},
    {"context needs all four below 0.05", 30, 25.0f,
     {{3, 0.05f}, {4, 0.04f}, {5, 0.04f}, {6, 0.04f}, {7, 0.005f}}, {}, {}, {8, 30}},
    {"suppressed at e + 3: kept", 40, 25.0f, {{17, 0.0f}}, {}, {20}, {18, 40}},
    {"suppressed at e + 2", 40, 25.0f, {{18, 0.0f}}, {}, {20}, {40}},
    {"suppressed at e + 1", 40, 25.0f, {{19, 0.0f}}, {}, {20}, {40}},
    {"suppressed at e", 40, 25.0f, {{20, 0.0f}}, {}, {20}, {40}},
    {"suppressed at e - 1: kept", 40, 25.0f, {{21, 0.0f}}, {}, {20}, {22, 40}},
    // After a cut at 20 the next pair examined is 22 + trunc(rate) / 2.
    {"25 fps: skip 12", 60, 25.0f, {{20, 0.005f}, {33, 0.005f}, {34, 0.005f}}, {}, {},
     {21, 35, 60}},
    {"29.97 fps: skip 14", 60, 29.97f, {{20, 0.005f}, {35, 0.005f}, {36, 0.005f}}, {}, {},
     {21, 37, 60}},
    {"1.9 fps: skip 0", 60, 1.9f, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
    {"0 fps: skip 0", 60, 0.0f, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
    {"NaN fps: skip 0", 60, kNaN, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
    {"infinite fps: skip 0", 60, kInf, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
    {"negative fps: skip 0", 60, -8.0f, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
    {"absurd fps: skip 0", 60, 1e30f, {{20, 0.005f}, {21, 0.005f}, {22, 0.005f}}, {}, {},
     {21, 23, 60}},
};

TEST(DetectCuts, PlacesCutsByTheRules) {
    for (const CutCase& tc : kCutCases) {
        SCOPED_TRACE(tc.name);
        std::vector<FrameSimilarity> pairs = alikePairs(tc.frames);
        for (int j : tc.noMatches) pairs[j] = FrameSimilarity{};
        // After the loop above, because that one clears whole entries. In "no matches: cut
        // whatever combined" pair 10 thus keeps match ratios of 0 but gets combined 1.0 back.
        for (const auto& [j, value] : tc.combined) pairs[j].combined = value;

        const std::vector<ShotRecord> shots =
            shots::detectCuts(pairs, tc.frames, kCutThreshold, tc.frameRate, tc.suppressed);
        EXPECT_EQ(lastsOf(shots), tc.lasts);
        expectContiguous(shots, tc.frames);
    }
}

// What the pass records, for the statistics: the same cuts as without a
// record, each a Placed entry, and every other drop with its rule.
TEST(DetectCuts, RecordsTheRuleThatDecidedEveryDrop) {
    using shots::CutVerdict;
    using Entry = std::tuple<int, CutVerdict, int>;  // pair, verdict, related
    // The keys have to equal names in kCutCases. The third field is the pair that caused the drop:
    // the suppressed entry for Momentary, the earlier cut for QuietTime, and -1 where the rule
    // needs no other pair.
    const std::map<std::string, std::vector<Entry>> expected = {
        {"pair 0 never a cut", {{0, CutVerdict::OutsideScan, -1}}},
        {"pair N - 3 not examined", {{27, CutVerdict::OutsideScan, -1}}},
        {"no matches twice: the second pair cuts",
         {{10, CutVerdict::NoMatches, -1}, {11, CutVerdict::Placed, -1}}},
        {"pair 7 after four dissimilar pairs dropped", {{7, CutVerdict::Context, -1}}},
        {"suppressed at e + 2", {{18, CutVerdict::Momentary, 20}}},
        {"25 fps: skip 12",
         {{20, CutVerdict::Placed, -1}, {33, CutVerdict::QuietTime, 20}, {34, CutVerdict::Placed, -1}}},
        {"1.9 fps: skip 0",
         {{20, CutVerdict::Placed, -1}, {21, CutVerdict::QuietTime, 20}, {22, CutVerdict::Placed, -1}}},
    };
    for (const CutCase& tc : kCutCases) {
        SCOPED_TRACE(tc.name);
        std::vector<FrameSimilarity> pairs = alikePairs(tc.frames);
        for (int j : tc.noMatches) pairs[j] = FrameSimilarity{};
        for (const auto& [j, value] : tc.combined) pairs[j].combined = value;

        shots::ShotDecisions decisions;
        const std::vector<ShotRecord> shots = shots::detectCuts(
            pairs, tc.frames, kCutThreshold, tc.frameRate, tc.suppressed, &decisions);
        // Asking for the record may not change the cuts.
        EXPECT_EQ(lastsOf(shots), tc.lasts);
        std::vector<int> placed;
        std::vector<Entry> entries;
        for (const shots::CutDecision& d : decisions.cuts) {
            // Pair to last frame, as in the shots: a cut at pair 10 ends a shot at 11.
            if (d.verdict == CutVerdict::Placed) placed.push_back(d.pair + 1);
            entries.emplace_back(d.pair, d.verdict, d.related);
        }
        // The last shot ends with the video and not by a decision, so its end is added by hand.
        placed.push_back(tc.frames);
        EXPECT_EQ(placed, tc.lasts);
        // Strictly rising pairs mean that the entries are in scan order and that no pair is
        // recorded twice, not even one that breaks two rules.
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_LT(std::get<0>(entries[i - 1]), std::get<0>(entries[i]));
        // Cases without an entry have passed the general checks above; only the listed ones are
        // compared verdict by verdict.
        const auto found = expected.find(tc.name);
        if (found != expected.end()) {
            EXPECT_EQ(entries, found->second);
        }
    }
}

// Up to 4 frames no pair is examined, since N - 4 is at most 0. A quarter of the shot's length
// rounds down to 0 here, so the three keyframes fall together on frame 1.
TEST(DetectCuts, ShortVideoIsOneShotWithKeyframesAtTheStart) {
    for (int frames = 2; frames <= 4; ++frames) {
        const std::vector<ShotRecord> shots =
            shots::detectCuts(alikePairs(frames), frames, kCutThreshold, 25.0f, {});
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].first, 1);
        EXPECT_EQ(shots[0].last, frames);
        EXPECT_EQ(shots[0].key1, 1);
        EXPECT_EQ(shots[0].key2, 1);
        EXPECT_EQ(shots[0].key3, 1);
    }
}

// Keyframes lie at one, two and three quarters of the shot, with the step (last - first) / 4
// rounded down. For 42 ... 100 the step is 58 / 4 = 14, which gives 56, 70 and 84.
void expectShot(const ShotRecord& s, int first, int last, int k1, int k2, int k3) {
    EXPECT_EQ(s.first, first);
    EXPECT_EQ(s.last, last);
    EXPECT_EQ(s.key1, k1);
    EXPECT_EQ(s.key2, k2);
    EXPECT_EQ(s.key3, k3);
}

// 100 frames at 25 fps, drops at pairs 40 and 45; gradual candidates at 70
// and 90 after verification.
TEST(CutsAndMerge, HundredFrameExample) {
    std::vector<FrameSimilarity> pairs = alikePairs(100);
    pairs[40].combined = 0.005f;
    // Low enough for a cut, but inside the quiet time: after the cut at 40 the next pair examined
    // is 40 + 2 + 12 = 54.
    pairs[45].combined = 0.004f;

    const std::vector<ShotRecord> cuts = shots::detectCuts(pairs, 100, kCutThreshold, 25.0f, {});
    ASSERT_EQ(cuts.size(), 2u);
    expectShot(cuts[0], 1, 41, 11, 21, 31);
    expectShot(cuts[1], 42, 100, 56, 70, 84);

    std::vector<TransitionProfile> profile(99);
    // Becomes boundary 71, which is 30 frames after the cut at 41 and 29 before the end.
    profile[70].gradualScore = 0.6f;
    // Would be boundary 91, only 9 frames before the last frame, so it is dropped.
    profile[90].gradualScore = 0.6f;
    const std::vector<ShotRecord> merged =
        shots::mergeShotBoundaries(cuts, profile, 100, kScoreThreshold);
    ASSERT_EQ(merged.size(), 3u);
    expectShot(merged[0], 1, 41, 11, 21, 31);
    // The shot 42 ... 100 is split at 71, and both halves get new keyframes; those of the
    // undivided shot would not fit them.
    expectShot(merged[1], 42, 71, 49, 56, 63);
    expectShot(merged[2], 72, 100, 79, 86, 93);
}

// cutLasts ends with the last frame, like the list detectCuts returns. A score at index c proposes
// a boundary at frame c + 1.
struct MergeCase {
    const char* name;
    std::vector<int> cutLasts;
    std::vector<std::pair<int, float>> scores;  // profile index, gradualScore
    std::vector<int> lasts;
};

// Has to stand before the table, which reads it while the globals are initialised in order. Both
// arguments are floats on purpose: a step taken in double would round back to 0.3f when stored.
const float kJustAbove = std::nextafter(0.3f, 1.0f);

// A new boundary needs at least 13 frames to each boundary already there, the last frame included.
// Index 52 gives 53, 12 after the cut at 41, and is dropped; 53 gives 54 and stays. Placed
// candidates count as well: 60 gives 61, so 72, which gives 73, is too close, while 73 gives 74
// and stays.
const MergeCase kMergeCases[] = {
    {"no candidates", {41, 100}, {}, {41, 100}},
    {"boundary 12 after a cut end", {41, 100}, {{52, 0.6f}}, {41, 100}},
    {"boundary 13 after a cut end", {41, 100}, {{53, 0.6f}}, {41, 54, 100}},
    {"boundary 12 before a cut end", {41, 100}, {{28, 0.6f}}, {41, 100}},
    {"boundary 13 before a cut end", {41, 100}, {{27, 0.6f}}, {28, 41, 100}},
    {"boundary 13 before the last frame", {41, 100}, {{86, 0.6f}}, {41, 87, 100}},
    {"boundary 12 before the last frame", {41, 100}, {{87, 0.6f}}, {41, 100}},
    {"candidates 12 apart: the first only", {41, 100}, {{60, 0.6f}, {72, 0.6f}}, {41, 61, 100}},
    {"candidates 13 apart: both", {41, 100}, {{60, 0.6f}, {73, 0.6f}}, {41, 61, 74, 100}},
    {"score exactly 0.3 not merged", {41, 100}, {{60, 0.3f}}, {41, 100}},
    {"score just above 0.3 merged", {41, 100}, {{60, kJustAbove}}, {41, 61, 100}},
    {"rejected candidate ignored", {41, 100}, {{60, 0.0f}}, {41, 100}},
    {"boundary before the first cut is sorted in", {60, 100}, {{20, 0.6f}}, {21, 60, 100}},
    {"gradual boundaries only", {100}, {{20, 0.6f}, {50, 0.4f}}, {21, 51, 100}},
};

TEST(MergeShotBoundaries, JoinsCutsAndGradualBoundaries) {
    constexpr int kFrames = 100;
    for (const MergeCase& tc : kMergeCases) {
        SCOPED_TRACE(tc.name);
        // Built from the last frames directly, so the cut rules have no part in these cases.
        const std::vector<ShotRecord> cuts = shots::shotsEndingAt(tc.cutLasts);
        std::vector<TransitionProfile> profile(kFrames - 1);
        for (const auto& [c, score] : tc.scores) profile[c].gradualScore = score;

        const std::vector<ShotRecord> merged =
            shots::mergeShotBoundaries(cuts, profile, kFrames, kScoreThreshold);
        EXPECT_EQ(lastsOf(merged), tc.lasts);
        expectContiguous(merged, kFrames);
    }
}

// The merge hands out the frames of each gradual transition it made a
// boundary (counted from 1), kept around the boundary and inside the video.
struct SpanCase {
    const char* name;
    int centre;               // profile index of the candidate
    float start, end;         // its span as the verification left it (0-based)
    // The boundary is centre + 1. The span moves up by 1 as well, to count from 1, before it is
    // fitted around the boundary.
    int boundary, first, last;
};

// The frames handed out include the boundary and the frame after it. 70 ... 90 becomes 71 ... 91
// and is pulled back to begin at 61; 40 ... 59 becomes 41 ... 60 and is stretched to end at 62. An
// end of 120 would be frame 121 and is held at 100.
const SpanCase kSpanCases[] = {
    {"span around its centre", 60, 54.0f, 66.0f, 61, 55, 67},
    {"span reaching past the last frame", 80, 75.0f, 120.0f, 81, 76, 100},
    {"window moved after the boundary", 60, 70.0f, 90.0f, 61, 61, 91},
    {"window ending before the boundary", 60, 40.0f, 59.0f, 61, 41, 62},
};

TEST(MergeShotBoundaries, HandsOutTheSpansOfGradualBoundaries) {
    constexpr int kFrames = 100;
    for (const SpanCase& tc : kSpanCases) {
        SCOPED_TRACE(tc.name);
        // The cut at 20 is there to turn away the candidate at index 25, whose boundary 26 is 6
        // frames on. The candidates of the table, at 61 and 81, are far enough from it and from
        // the end.
        const std::vector<ShotRecord> cuts = shots::shotsEndingAt({20, kFrames});
        std::vector<TransitionProfile> profile(kFrames - 1);
        profile[tc.centre].gradualScore = 0.6f;
        profile[tc.centre].gradualStart = tc.start;
        profile[tc.centre].gradualEnd = tc.end;
        // A candidate too close to the cut is no boundary and no transition.
        profile[25].gradualScore = 0.6f;
        std::vector<shots::GradualTransition> transitions;
        shots::mergeShotBoundaries(cuts, profile, kFrames, kScoreThreshold, &transitions);
        // A second entry would mean that the dropped candidate at 25 was handed out too.
        ASSERT_EQ(transitions.size(), 1u);
        EXPECT_EQ(transitions[0].boundary, tc.boundary);
        EXPECT_EQ(transitions[0].first, tc.first);
        EXPECT_EQ(transitions[0].last, tc.last);
    }
}

// Every standing candidate is recorded once: placed ones exactly the new
// boundaries, the others with the boundary that took their place.
TEST(MergeShotBoundaries, RecordsWhatBecameOfEveryCandidate) {
    using shots::MergeVerdict;
    using Entry = std::tuple<int, MergeVerdict, int>;  // pair, verdict, boundary
    constexpr int kFrames = 100;
    // NearBoundary names the boundary in the way, which may be a cut (41) or a candidate placed
    // before (61). A score of exactly 0.3 is recorded although it is not merged; a score of 0 is
    // no candidate and leaves no entry.
    const std::map<std::string, std::vector<Entry>> expected = {
        {"boundary 12 after a cut end", {{52, MergeVerdict::NearBoundary, 41}}},
        {"candidates 12 apart: the first only",
         {{60, MergeVerdict::Placed, -1}, {72, MergeVerdict::NearBoundary, 61}}},
        {"score exactly 0.3 not merged", {{60, MergeVerdict::NotAboveScore, -1}}},
        {"rejected candidate ignored", {}},
    };
    for (const MergeCase& tc : kMergeCases) {
        SCOPED_TRACE(tc.name);
        const std::vector<ShotRecord> cuts = shots::shotsEndingAt(tc.cutLasts);
        std::vector<TransitionProfile> profile(kFrames - 1);
        for (const auto& [c, score] : tc.scores) profile[c].gradualScore = score;

        shots::ShotDecisions decisions;
        // The record comes after the spans in the parameter list, so the spans are passed as null
        // here.
        const std::vector<ShotRecord> merged =
            shots::mergeShotBoundaries(cuts, profile, kFrames, kScoreThreshold, nullptr, &decisions);
        EXPECT_EQ(lastsOf(merged), tc.lasts);
        // Cuts plus placed candidates have to give the merged list. They are sorted below because
        // a candidate can come before a cut, as 21 does before 60.
        std::vector<int> boundaries = tc.cutLasts;
        std::vector<Entry> entries;
        for (const shots::MergeDecision& d : decisions.merges) {
            if (d.verdict == MergeVerdict::Placed) boundaries.push_back(d.pair + 1);
            entries.emplace_back(d.pair, d.verdict, d.boundary);
        }
        std::sort(boundaries.begin(), boundaries.end());
        EXPECT_EQ(boundaries, tc.lasts);
        std::size_t candidates = 0;
        // The comparison adds 1 or 0. It tests against 0 and not against kScoreThreshold, since
        // candidates that fail the threshold are recorded as well.
        for (const auto& [c, score] : tc.scores) candidates += score > 0.0f;
        EXPECT_EQ(entries.size(), candidates);
        const auto found = expected.find(tc.name);
        if (found != expected.end()) {
            EXPECT_EQ(entries, found->second);
        }
    }
}

}  // namespace
