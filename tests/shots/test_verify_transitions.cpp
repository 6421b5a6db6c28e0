// The decision rules of the gradual-transition verification, with a stand-in
// for the video that answers as told and records what it was asked.
#include <algorithm>
#include <cmath>
#include <string>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shots/verify_transitions.hpp"

namespace {

using shots::ShotRecord;
using shots::TransitionProfile;
using Calls = std::vector<std::pair<int, int>>;

// A candidate score equal to this limit is still examined; only a smaller one is passed over. The
// cases probe both sides, with 0.3 itself and the float just below it.
constexpr float kScoreThreshold = 0.3f;
// This limit is exclusive: end frames with a similarity of exactly 0.02 count as alike and reject
// the candidate, and only a smaller value confirms it.
constexpr float kSimilarityThreshold = 0.02f;

// Each override logs its arguments before it looks up the answer, so a call that gets 0, no or an
// empty optional still shows in the lists. Answers depend on the window start alone; the end is
// logged but not used for the lookup.
class FakeEvidence final : public shots::TransitionEvidence {
public:
    std::map<int, float> fractionAt;  // by window start; 0 elsewhere
    std::set<int> sliceLineAt;        // window starts that answer yes
    // An empty optional plays the part of an end frame that could not be had, which is a different
    // answer from a similarity of 0.
    std::optional<float> similarity = 0.0f;

    Calls monotonicCalls;
    Calls sliceCalls;
    Calls similarityCalls;

    float monotonicPointFraction(int first, int end) override {
        monotonicCalls.emplace_back(first, end);
        // find leaves the table as the test filled it, where operator[] would insert a 0 entry for
        // each window asked about.
        const auto it = fractionAt.find(first);
        return it == fractionAt.end() ? 0.0f : it->second;
    }
    bool hasInclinedSliceLine(int first, int end) override {
        sliceCalls.emplace_back(first, end);
        return sliceLineAt.count(first) != 0;
    }
    std::optional<float> endFrameSimilarity(int a, int b) override {
        similarityCalls.emplace_back(a, b);
        return similarity;
    }
};

// Builds shots that follow each other without a gap, numbered from frame 1: {61, 100} gives 1 to
// 61 and 62 to 100. The values must ascend, or a shot would end before it starts.
std::vector<ShotRecord> cutsEndingAt(const std::vector<int>& lasts) {
    std::vector<ShotRecord> cuts;
    int first = 1;
    for (int last : lasts) {
        ShotRecord s;
        s.first = first;
        s.last = last;
        cuts.push_back(s);
        first = last + 1;
    }
    return cuts;
}

// count windows of the given length, starting at first and step apart.
Calls windows(int first, int count, int step, int length) {
    Calls calls;
    // The second number is start plus length, so windows(20, 3, 2, 10) gives {20, 30}, {22, 32}
    // and {24, 34}.
    for (int t = 0; t < count; ++t) calls.emplace_back(first + step * t, first + step * t + length);
    return calls;
}

// Serves both as the candidate put into the profile and as what must be there afterwards. An
// untouched candidate therefore has the same three values twice in its case.
struct Outcome {
    float score;
    float start;
    float end;
};

// Rejection clears the score and also sets both ends of the span to -1, so a rejected record keeps
// no trace of its old span.
constexpr Outcome kRejected{0.0f, -1.0f, -1.0f};

// The cases fill this by position, so the order of the fields matters. First come the inputs and
// the answers of the fake, then the exact calls expected of each check, then the final record.
struct VerifyCase {
    const char* name;
    Outcome candidate;
    std::vector<int> cutLasts;
    std::map<int, float> fractionAt;
    std::set<int> sliceLineAt;
    std::optional<float> similarity;
    Calls monotonic;
    Calls slice;
    // Empty when the candidate is dropped or left alone before its end frames are compared;
    // otherwise it holds one pair, the span after any search has moved it.
    Calls endFrames;
    Outcome result;
};

// The candidate sits at record 50 of a 100-frame video.
constexpr int kCandidate = 50;
// The profile has one record fewer than this, 99, since a record stands for a pair of neighbouring
// frames.
constexpr int kFrames = 100;
// Both arguments are floats, so this is the very next float below 0.3. With a double argument the
// step would be a double one and would vanish when converted back to float. These three constants
// must stay above kCases, which reads them during its own initialisation.
const float kBelowThreshold = std::nextafter(0.3f, 0.0f);
const float kBelowAcceptance = std::nextafter(0.15f, 0.0f);
const float kBelowSimilarity = std::nextafter(0.02f, 0.0f);

// The expected windows follow from the span. Up to 12 frames there is one check over the whole
// span; beyond that, 10-frame windows 2 apart, (span - 10) / 2 of them rounded down: 1 for 13, 2
// for 14, 5 for 20, 7 for 25. If none passes and the score is above 0.5, 20-frame windows 10 apart
// are searched while their start lies before the end: 20, 30 and 40 for a span of 20 to 45. The
// first yes stops the search and its window becomes the span.
const VerifyCase kCases[] = {
    {"score below 0.3 not examined", {kBelowThreshold, 20, 30}, {100}, {{20, 0.9f}}, {}, 0.0f,
     {}, {}, {}, {kBelowThreshold, 20, 30}},
    {"score exactly 0.3 examined", {0.3f, 20, 30}, {100}, {{20, 0.2f}}, {}, 0.01f,
     {{20, 30}}, {}, {{20, 30}}, {0.3f, 20, 30}},
    {"cut 11 after: untouched", {0.6f, 20, 30}, {61, 100}, {}, {}, 0.0f,
     {}, {}, {}, {0.6f, 20, 30}},
    {"cut 12 after: examined", {0.6f, 20, 30}, {62, 100}, {{20, 0.2f}}, {}, 0.0f,
     {{20, 30}}, {}, {{20, 30}}, {0.6f, 20, 30}},
    {"cut 11 before: untouched", {0.6f, 20, 30}, {39, 100}, {}, {}, 0.0f,
     {}, {}, {}, {0.6f, 20, 30}},
    {"cut 12 before: examined", {0.6f, 20, 30}, {38, 100}, {{20, 0.2f}}, {}, 0.0f,
     {{20, 30}}, {}, {{20, 30}}, {0.6f, 20, 30}},
    {"end before start: untouched", {0.6f, 30, 29}, {100}, {}, {}, 0.0f,
     {}, {}, {}, {0.6f, 30, 29}},
    {"span 12: one check over the span", {0.4f, 20, 32}, {100}, {}, {}, 0.0f,
     {{20, 32}}, {}, {}, kRejected},
    {"span 13: one 10-frame window", {0.4f, 20, 33}, {100}, {}, {}, 0.0f,
     {{20, 30}}, {}, {}, kRejected},
    {"span 14: two windows", {0.4f, 20, 34}, {100}, {}, {}, 0.0f,
     {{20, 30}, {22, 32}}, {}, {}, kRejected},
    {"first passing window ends the check", {0.4f, 20, 40}, {100}, {{24, 0.2f}}, {}, 0.0f,
     windows(20, 3, 2, 10), {}, {{20, 40}}, {0.4f, 20, 40}},
    // The fraction is compared with the double constant 0.15, which lies just
    // below the float 0.15.
    {"fraction at float 0.15 passes", {0.4f, 20, 30}, {100}, {{20, 0.15f}}, {}, 0.0f,
     {{20, 30}}, {}, {{20, 30}}, {0.4f, 20, 30}},
    {"fraction below 0.15 fails", {0.4f, 20, 30}, {100}, {{20, kBelowAcceptance}}, {}, 0.0f,
     {{20, 30}}, {}, {}, kRejected},
    {"score 0.5: no window search", {0.5f, 20, 45}, {100}, {}, {20, 30, 40}, 0.0f,
     windows(20, 7, 2, 10), {}, {}, kRejected},
    {"strong score: search moves the span", {0.6f, 20, 45}, {100}, {}, {40}, 0.01f,
     windows(20, 7, 2, 10), windows(20, 3, 10, 20), {{40, 60}}, {0.6f, 40, 60}},
    {"search without a yes rejects", {0.6f, 20, 45}, {100}, {}, {}, 0.0f,
     windows(20, 7, 2, 10), windows(20, 3, 10, 20), {}, kRejected},
    {"search windows start before the end", {0.6f, 20, 40}, {100}, {}, {40}, 0.0f,
     windows(20, 5, 2, 10), windows(20, 2, 10, 20), {}, kRejected},
    {"span 0: no window tried", {0.6f, 20, 20}, {100}, {}, {20}, 0.0f,
     {{20, 20}}, {}, {}, kRejected},
    {"end frame missing: stays", {0.4f, 20, 30}, {100}, {{20, 0.2f}}, {}, std::nullopt,
     {{20, 30}}, {}, {{20, 30}}, {0.4f, 20, 30}},
    {"end frame missing after search: stays moved", {0.6f, 20, 45}, {100}, {}, {30},
     std::nullopt, windows(20, 7, 2, 10), windows(20, 2, 10, 20), {{30, 50}}, {0.6f, 30, 50}},
    {"end frames alike at 0.02: rejected", {0.4f, 20, 30}, {100}, {{20, 0.2f}}, {}, 0.02f,
     {{20, 30}}, {}, {{20, 30}}, kRejected},
    {"end frames just below 0.02: confirmed", {0.4f, 20, 30}, {100}, {{20, 0.2f}}, {},
     kBelowSimilarity, {{20, 30}}, {}, {{20, 30}}, {0.4f, 20, 30}},
};

// The profile with the case's candidate, and the evidence the case gives.
std::vector<TransitionProfile> profileOf(const VerifyCase& tc) {
    // The other 98 records keep their default values and must cause no calls, since the tests
    // compare complete call lists.
    std::vector<TransitionProfile> profile(kFrames - 1);
    profile[kCandidate].gradualScore = tc.candidate.score;
    profile[kCandidate].gradualStart = tc.candidate.start;
    profile[kCandidate].gradualEnd = tc.candidate.end;
    return profile;
}

FakeEvidence evidenceOf(const VerifyCase& tc) {
    // A new object for each case, so the call lists start empty and nothing carries over from the
    // case before.
    FakeEvidence evidence;
    evidence.fractionAt = tc.fractionAt;
    evidence.sliceLineAt = tc.sliceLineAt;
    evidence.similarity = tc.similarity;
    return evidence;
}

TEST(VerifyGradualTransitions, DecidesByTheRules) {
    for (const VerifyCase& tc : kCases) {
        SCOPED_TRACE(tc.name);
        std::vector<TransitionProfile> profile = profileOf(tc);
        FakeEvidence evidence = evidenceOf(tc);

        // Changes the profile in place, which is why each case builds its own. The optional last
        // argument for the decisions is left out here; the next test passes it and expects the
        // same scores and starts.
        shots::verifyGradualTransitions(profile, cutsEndingAt(tc.cutLasts), evidence,
                                        kScoreThreshold, kSimilarityThreshold);

        // Comparing whole vectors checks the number, order and bounds of the calls, so one window
        // too many fails just like a missing one.
        EXPECT_EQ(evidence.monotonicCalls, tc.monotonic);
        EXPECT_EQ(evidence.sliceCalls, tc.slice);
        EXPECT_EQ(evidence.similarityCalls, tc.endFrames);
        EXPECT_EQ(profile[kCandidate].gradualScore, tc.result.score);
        EXPECT_EQ(profile[kCandidate].gradualStart, tc.result.start);
        EXPECT_EQ(profile[kCandidate].gradualEnd, tc.result.end);
    }
}

// What the verification records for the statistics: the same decisions,
// each with the verdict, the values the checks measured and the windows.
TEST(VerifyGradualTransitions, RecordsWhatItMeasuredAndDecided) {
    using V = shots::GradualVerdict;
    // The keys must match the names in kCases character for character. A case without an entry
    // here still has its other recorded values checked, but not its verdict.
    const std::map<std::string, V> verdicts = {
        {"score below 0.3 not examined", V::BelowScore},
        {"score exactly 0.3 examined", V::Confirmed},
        {"cut 11 after: untouched", V::NearCut},
        {"cut 12 after: examined", V::Confirmed},
        {"cut 11 before: untouched", V::NearCut},
        {"end before start: untouched", V::ReversedSpan},
        {"span 14: two windows", V::NoSteadyChange},
        {"first passing window ends the check", V::Confirmed},
        {"score 0.5: no window search", V::NoSteadyChange},
        {"strong score: search moves the span", V::Confirmed},
        {"search without a yes rejects", V::NoSteadyChange},
        {"span 0: no window tried", V::NoSteadyChange},
        {"end frame missing: stays", V::Unverified},
        {"end frame missing after search: stays moved", V::Unverified},
        {"end frames alike at 0.02: rejected", V::SimilarEnds},
        {"end frames just below 0.02: confirmed", V::Confirmed},
    };
    for (const VerifyCase& tc : kCases) {
        SCOPED_TRACE(tc.name);
        std::vector<TransitionProfile> profile = profileOf(tc);
        FakeEvidence evidence = evidenceOf(tc);

        shots::ShotDecisions decisions;
        shots::verifyGradualTransitions(profile, cutsEndingAt(tc.cutLasts), evidence,
                                        kScoreThreshold, kSimilarityThreshold, &decisions);
        EXPECT_EQ(profile[kCandidate].gradualScore, tc.result.score);
        EXPECT_EQ(profile[kCandidate].gradualStart, tc.result.start);
        // One decision for 99 records: those with no candidate leave none, while a candidate below
        // the score limit still gets its own. ASSERT stops here on a mismatch, before graduals[0]
        // is read.
        ASSERT_EQ(decisions.graduals.size(), 1u);
        const shots::GradualDecision& d = decisions.graduals[0];
        EXPECT_EQ(d.pair, kCandidate);
        // The decision keeps the score and span as they were before the verification, even where
        // the profile now holds 0 and -1 or a moved span.
        EXPECT_EQ(d.score, tc.candidate.score);
        EXPECT_EQ(d.start, static_cast<int>(tc.candidate.start));
        EXPECT_EQ(d.end, static_cast<int>(tc.candidate.end));
        // The highest fraction measured, when the check ran.
        EXPECT_EQ(d.monotonic.has_value(), !tc.monotonic.empty());
        // Recomputed from the windows the case expects to be measured. With windows at 20, 22 and
        // 24 and a fraction of 0.2 at 24 only, the result is 0.2; with no fractions at all it
        // stays 0.
        float highest = 0.0f;
        for (const auto& [first, end] : tc.monotonic) {
            const auto it = tc.fractionAt.find(first);
            if (it != tc.fractionAt.end()) highest = std::max(highest, it->second);
        }
        // The EXPECT above does not stop the test, so an empty optional could still arrive here
        // and must not be dereferenced.
        if (d.monotonic) {
            EXPECT_EQ(*d.monotonic, highest);
        }
        EXPECT_EQ(d.sliceWindows, static_cast<int>(tc.slice.size()));
        // End frames are compared after a search only if some window answered yes, so both lists
        // being filled means a window was found. A search through three windows without a yes
        // counts 3 but records no window.
        EXPECT_EQ(d.sliceWindow.has_value(), !tc.endFrames.empty() && !tc.slice.empty());
        EXPECT_EQ(d.endSimilarity.has_value(), !tc.endFrames.empty() && tc.similarity.has_value());
        if (!tc.endFrames.empty()) {
            // This is the span actually compared. For the strong score whose search moves the
            // span, start and end stay 20 and 45 while these two are 40 and 60.
            EXPECT_EQ(d.verifiedStart, tc.endFrames[0].first);
            EXPECT_EQ(d.verifiedEnd, tc.endFrames[0].second);
        }
        const auto expected = verdicts.find(tc.name);
        if (expected != verdicts.end()) {
            EXPECT_EQ(d.verdict, expected->second);
        }
        if (d.verdict == V::NearCut) {
            // In both near-cut cases the close cut is the first one listed, 61 or 39, each 11 away
            // from record 50.
            EXPECT_EQ(d.nearCut, tc.cutLasts[0]);
        }
    }
}

// Every record is examined, in index order, each on its own; the other fields
// of a record are never touched.
TEST(VerifyGradualTransitions, ExaminesEveryRecordInOrder) {
    std::vector<TransitionProfile> profile(kFrames - 1);
    // The sixth value is the candidate score and the last two are its span. All three spans are at
    // most 12 long, so each needs a single check over the whole span.
    profile[0] = {0.25f, 0.0f, 0.0f, 3.0f, 4.0f, 0.7f, 10.0f, 15.0f};
    profile[30] = {0.5f, 0.1f, 0.2f, 28.0f, 33.0f, 0.4f, 28.0f, 33.0f};
    profile[80] = {0.5f, 0.1f, 0.2f, 78.0f, 81.0f, 0.4f, 78.0f, 81.0f};
    FakeEvidence evidence;
    // Nothing is given for the window starting at 78, so record 80 measures 0 and is rejected. Its
    // score of 0.4 is too low for a search, and its end frames are never compared.
    evidence.fractionAt = {{10, 0.2f}, {28, 0.2f}};
    evidence.similarity = 0.01f;

    shots::verifyGradualTransitions(profile, cutsEndingAt({kFrames}), evidence, kScoreThreshold,
                                    kSimilarityThreshold);

    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(evidence.monotonicCalls, (Calls{{10, 15}, {28, 33}, {78, 81}}));
    EXPECT_EQ(evidence.similarityCalls, (Calls{{10, 15}, {28, 33}}));
    EXPECT_EQ(profile[0].gradualScore, 0.7f);
    EXPECT_EQ(profile[30].gradualScore, 0.4f);
    EXPECT_EQ(profile[80].gradualScore, 0.0f);
    EXPECT_EQ(profile[80].gradualStart, -1.0f);
    // The remaining checks show that rejection clears only the candidate fields: rightPeak is
    // still 81, although gradualEnd began with the same value.
    EXPECT_EQ(profile[80].smoothed, 0.5f);
    EXPECT_EQ(profile[80].valleyDepth, 0.2f);
    EXPECT_EQ(profile[80].rightPeak, 81.0f);
}

}  // namespace
