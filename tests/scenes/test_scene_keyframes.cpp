/*
 * Pins down how a scene's five representative keyframes are picked: histogram rows are clustered,
 * and the member nearest each cluster centre stands for the cluster. The first tests run the whole
 * selection on one-hot histograms, whose clusters are unambiguous. The last one gives labels and
 * centres directly to the nearest-member step, so ties and empty clusters can be set up without
 * k-means.
 */
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "scene_fixtures.hpp"
#include "scenes/scene_keyframes.hpp"

namespace {

using scenes::SceneKeyframeIndices;

TEST(SelectSceneKeyframes, FiveDistinctRowsAreTakenInOrder) {
    keyframes::KeyframeHistograms h;
    for (int i = 0; i < 10; ++i) h.push_back(scene_fixtures::oneHot(i));
    cv::theRNG() = cv::RNG();
    // The range is half open and the results are entry numbers in the whole list: 3 to 8 covers
    // entries 3 to 7, not 0 to 4.
    EXPECT_EQ(scenes::selectSceneKeyframes(3, 8, h), (SceneKeyframeIndices{3, 4, 5, 6, 7}));
}

TEST(SelectSceneKeyframes, EarliestOfIdenticalKeyframesStandsForItsGroup) {
    // Entries 0 to 7 in five groups of identical histograms.
    keyframes::KeyframeHistograms h;
    for (int group : {0, 0, 1, 1, 2, 2, 3, 4}) h.push_back(scene_fixtures::oneHot(group));
    cv::theRNG() = cv::RNG();
    EXPECT_EQ(scenes::selectSceneKeyframes(0, 8, h), (SceneKeyframeIndices{0, 2, 4, 6, 7}));
}

// Rows and centres that differ in their first value only.
cv::Mat column(const std::vector<float>& values) {
    cv::Mat m = cv::Mat::zeros(static_cast<int>(values.size()), keyframes::kHsvValues, CV_32F);
    for (int i = 0; i < m.rows; ++i) m.at<float>(i, 0) = values[i];
    return m;
}

// In the second case cluster 1 holds rows 0, 1 and 6 with values 5, 1 and 1; rows 1 and 6 both
// match centre 1 exactly, and row 1 wins.
TEST(NearestToCentres, MemberNearestEachCentre) {
    const struct {
        const char* name;
        std::vector<int> labels;
        std::vector<float> rows;
        SceneKeyframeIndices nearest;
    } cases[] = {
        {"one row per cluster", {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"nearest member wins, ties keep the lower row",
         {1, 1, 0, 2, 3, 4, 1},
         {5, 1, 0, 2, 3, 4, 1},
         {2, 1, 3, 4, 5}},
        {"clusters in label order, not row order", {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}},
        {"a cluster without members gives row 0", {0, 0, 1, 1, 2, 3}, {9, 0, 1, 1, 2, 3}, {1, 2, 4, 5, 0}},
    };
    const cv::Mat centres = column({0, 1, 2, 3, 4});
    for (const auto& c : cases) {
        const cv::Mat labels(c.labels, true);
        EXPECT_EQ(scenes::nearestToCentres(labels, column(c.rows), centres), c.nearest) << c.name;
    }
}

}  // namespace
