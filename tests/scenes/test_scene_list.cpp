/*
 * Builds scenes from a shot table and a list of start records, then compares them as scene list
 * text or by their shot numbers. Shots of even length make the expected frame numbers easy to
 * derive by hand. Smaller tests cover the mapping from histogram entry to frame number and the
 * subtitle file's name.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "scene_fixtures.hpp"
#include "scenes/scene_list.hpp"
#include "support/fixtures.hpp"

namespace {

std::string sceneListText(const std::vector<scenes::Scene>& scenes) {
    return fixtures::capturedOutput([&](std::FILE* f) { scenes::writeSceneList(f, scenes); });
}

// Six shots of 100 frames (keyframes at 100k + 25, 49, 73), every keyframe
// histogram different, so a two-shot scene's five rows each form a cluster.
struct SixShots {
    scenes::ShotTable table = scene_fixtures::evenShots(6, 100);
    keyframes::KeyframeHistograms histograms;
    SixShots() {
        for (int i = 0; i < 18; ++i) histograms.push_back(scene_fixtures::oneHot(i));
    }
};

// Starts 2 and 4 split shots 0 to 5 into 0-1, 2-3 and 4-5; the first scene needs no entry in the
// list. The last scene ends at the frame count passed in, 650, not at its last shot's end, 600. A
// scene of one shot has three keyframes, so its last two places are 0.
TEST(BuildScenes, ScenesFromStarts) {
    const struct {
        const char* name;
        std::vector<int> starts;
        const char* text;
    } cases[] = {
        {"two-shot scenes",
         {2, 4},
         "1 200 25 49 73 125 149\n201 400 225 249 273 325 349\n401 650 425 449 473 525 549"},
        {"one-shot scenes in the middle and at the end",
         {2, 3, 5},
         "1 200 25 49 73 125 149\n201 300 225 249 273 0 0\n301 500 325 349 373 425 449\n"
         "501 650 525 549 573 0 0"},
    };
    const SixShots six;
    for (const auto& c : cases) {
        // k-means draws from OpenCV's global generator, so each case begins from the same state.
        cv::theRNG() = cv::RNG();
        const std::vector<scenes::Scene> scenes =
            scenes::buildScenes(six.table, six.histograms, c.starts, 650);
        EXPECT_EQ(sceneListText(scenes), c.text) << c.name;
    }
}

TEST(BuildScenes, SceneRecordsNameTheirShots) {
    const SixShots six;
    const std::vector<scenes::Scene> scenes =
        scenes::buildScenes(six.table, six.histograms, {2, 3, 5}, 650);
    ASSERT_EQ(scenes.size(), 4u);
    // First and last shot of each scene, counted from 0 and both inclusive.
    const int shots[][2] = {{0, 1}, {2, 2}, {3, 4}, {5, 5}};
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        EXPECT_EQ(scenes[i].firstShot, shots[i][0]) << i;
        EXPECT_EQ(scenes[i].lastShot, shots[i][1]) << i;
    }
}

// With 250 frames q is 249 / 4 = 62, giving keyframes 63, 125 and 187. No histograms are passed,
// as three keyframes leave nothing to cluster.
TEST(BuildScenes, OneShotVideo) {
    const scenes::ShotTable table = scene_fixtures::evenShots(1, 250);
    const std::vector<scenes::Scene> scenes = scenes::buildScenes(table, {}, {}, 260);
    EXPECT_EQ(sceneListText(scenes), "1 260 63 125 187 0 0");
}

// Entry e belongs to record e / 3 and is its keyframe e % 3: entry 4 is record 1's second
// keyframe, 101 + 48 = 149.
TEST(KeyframeNumbers, EntryNamesRecordAndKeyframe) {
    const scenes::ShotTable table = scene_fixtures::evenShots(3, 100);
    EXPECT_EQ(scenes::keyframeNumbers(table, {0, 2, 4, 6, 7}),
              (scenes::SceneKeyframeIndices{25, 73, 149, 225, 249}));
}

// The dot in the folder name "a.b" must stay untouched.
TEST(SceneSubtitlePath, ReplacesTheExtension) {
    EXPECT_EQ(scenes::sceneSubtitlePath("/videos/a.b/clip_scenes.txt"),
              "/videos/a.b/clip_scenes.srt");
}

}  // namespace
