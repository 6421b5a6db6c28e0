#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scenes/sequential_grouping.hpp"

namespace {

// Shots named by setting letter and set-up digit ("a1"): the same framing
// lies 0.05 apart, another set-up of the setting 0.25, another setting 0.55
// (about what the keyframe histograms give for real footage).
float labelDistance(const std::string& p, const std::string& q) {
    if (p[0] != q[0]) return 0.55f;
    return p[1] == q[1] ? 0.05f : 0.25f;
}

scenes::SequentialGrouping group(const std::vector<std::string>& shots, double seconds = 2.0) {
    return scenes::groupSequentially(std::vector<double>(shots.size(), seconds),
                                     [&shots](int a, int b) { return labelDistance(shots[a], shots[b]); });
}

TEST(SequentialGrouping, ScenesOfEditsWithKnownScenes) {
    const struct {
        const char* what;
        std::vector<std::string> shots;
        std::vector<int> starts;
    } cases[] = {
        {"a setting that returns is a scene again",
         {"a1", "a2", "a1", "b1", "b2", "b1", "a2", "a1", "a2", "c1", "c2", "c1"},
         {3, 6, 9}},
        {"a dialogue between two set-ups stays one scene",
         {"a1", "a2", "a1", "a2", "a1", "a2", "a1", "a2", "b1", "b2", "b1"},
         {8}},
        {"a short clip of one setting is one scene", {"a1", "a2", "a3", "a1"}, {}},
        {"cross-cutting between two scenes", {"a1", "a2", "b1", "b2", "a1", "a2", "b1", "b2"}, {2, 4, 6}},
        {"one shot", {"a1"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(group(c.shots).starts, c.starts) << c.what;
}

TEST(SequentialGrouping, EvidenceAndConfidenceOfEveryShot) {
    const std::vector<std::string> shots = {"a1", "a2", "a1", "b1", "b2", "b1", "c1", "c1"};
    const scenes::SequentialGrouping g = group(shots);
    ASSERT_EQ(g.evidence.size(), shots.size());
    EXPECT_EQ(g.starts, (std::vector<int>{3, 6}));
    for (std::size_t s = 1; s < shots.size(); ++s) {
        const scenes::ShotEvidence& e = g.evidence[s];
        const bool start = s == 3 || s == 6;
        EXPECT_EQ(e.startsScene, start) << s;
        // Leaving a start out, or adding one, never makes the grouping better.
        EXPECT_GT(e.margin, 0.0) << s;
        if (start) {
            EXPECT_GT(e.across, e.within) << s;
        }
    }
    EXPECT_FLOAT_EQ(g.evidence[3].across, 0.55f);
    // Inside the first scene: set-ups 0.25 apart on both sides of shot 1.
    EXPECT_GT(g.evidence[1].across, 0.05);
    EXPECT_LT(g.evidence[1].across, 0.55);
    // A start between longer scenes is surer.
    const scenes::SequentialGrouping longer = group(shots, 6.0);
    EXPECT_GT(longer.evidence[3].margin, g.evidence[3].margin);
}

TEST(SequentialGrouping, SceneLengthBoundedInShots) {
    const std::vector<std::string> shots(3 * scenes::kLongestScene + 5, "a1");
    const scenes::SequentialGrouping g = group(shots);
    int previous = 0;
    for (int s : g.starts) {
        EXPECT_LE(s - previous, scenes::kLongestScene);
        previous = s;
    }
    EXPECT_LE(static_cast<int>(shots.size()) - previous, scenes::kLongestScene);
    EXPECT_EQ(g.starts.size(), 3u);
}

}  // namespace
