/*
 * Runs the whole scene stage on a temporary folder: a shot list is written beside a video name,
 * segmentScenes reads it, and the scene list and subtitles it leaves there are compared with
 * expected text. Histograms are passed in directly, so no video file is needed. Further tests
 * require repeated runs to give identical files, an unusable frame rate to cost just the
 * subtitles, and failures to name the file concerned.
 */
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "scene_fixtures.hpp"
#include "scenes/segment_scenes.hpp"
#include "support/fixtures.hpp"

namespace {

using keyframes::KeyframeHistograms;
using scene_fixtures::oneHot;

// One frame lasts 40 ms, so expected subtitle times are frame numbers times 0.04.
constexpr float kFps = 25.0f;

// True for folders as well as files, since stat succeeds on both.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A folder holding the shot list of "clip.mp4".
struct Clip {
    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    fixtures::TempDir dir;
    std::string video = dir.file("clip.mp4");
    std::string sceneList = dir.file("clip_scenes.txt");
    std::string subtitles = dir.file("clip_scenes.srt");

    // A failed ASSERT leaves just this method, and the calling test carries on.
    void writeShotList(const std::string& text) const {
        ASSERT_TRUE(fixtures::writeFile(dir.file("clip_shots.txt"), text));
    }
};

TEST(SegmentScenes, OneShot) {
    Clip clip;
    clip.writeShotList("1 250 63 125 187\n");
    const scenes::SceneRun run = scenes::segmentScenes(clip.video, {}, 260, kFps);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(fixtures::readFile(clip.sceneList), "1 260 63 125 187 0 0");
    // Times are frame / 25 without subtracting a frame: frame 1 starts at 0.040 and frame 260 ends
    // at 10.400.
    EXPECT_EQ(fixtures::readFile(clip.subtitles), "1\n00:00:00.040 --> 00:00:10.400\nScene1 \n\n");
    ASSERT_EQ(run.scenes.size(), 1u);
    EXPECT_EQ(run.scenes[0].keyframes, (std::array<int, 5>{63, 125, 187, 0, 0}));
    EXPECT_TRUE(run.warning.empty());
}

TEST(SegmentScenes, TwoShotsClusterFirstFiveKeyframes) {
    Clip clip;
    clip.writeShotList("1 100 25 49 73\n101 200 125 149 173\n");
    KeyframeHistograms h;
    for (int i = 0; i < 6; ++i) h.push_back(oneHot(i));
    const scenes::SceneRun run = scenes::segmentScenes(clip.video, h, 200, kFps);
    ASSERT_TRUE(run.ok) << run.error;
    // The sixth keyframe, 173, has a histogram of its own but is left out, since five distinct
    // rows already fill the five places.
    EXPECT_EQ(fixtures::readFile(clip.sceneList), "1 200 25 49 73 125 149");
}

// Six shots of 100 frames. Shots 0 to 2 share keyframes pairwise, as do
// shots 3 and 4; no other pair looks alike, so scenes start at shots 3 and
// 5. Within the first scene the keyframes form five groups of identical
// histograms (entries 0-1, 2-3, 4-5, 6, 7).
KeyframeHistograms sixShotHistograms() {
    KeyframeHistograms h;
    // Three bins per shot: shots 0 and 1 share bin 2, shots 1 and 2 share bin 3, and shots 3 and 4
    // share bin 6. Entry 8 repeats bin 3, whose earliest entry is still 4.
    for (int bin : {1, 1, 2, 2, 3, 3, 4, 5, 3, 6, 7, 8, 9, 10, 6, 11, 12, 13})
        h.push_back(oneHot(bin));
    // The end record's three keyframes. All zeros lie 1 from every one-hot histogram, beyond the
    // widest threshold of 0.75, so the end record links to no shot.
    for (int i = 0; i < 3; ++i) h.push_back({});
    return h;
}

TEST(SegmentScenes, SixShotsInThreeScenes) {
    Clip clip;
    clip.writeShotList(scene_fixtures::shotListText(scene_fixtures::evenShots(6, 100)));
    const scenes::SceneRun run = scenes::segmentScenes(clip.video, sixShotHistograms(), 600, kFps);
    ASSERT_TRUE(run.ok) << run.error;
    // The first scene's groups begin at entries 0, 2, 4, 6 and 7, which are frames 25, 73, 149,
    // 225 and 249.
    EXPECT_EQ(fixtures::readFile(clip.sceneList),
              "1 300 25 73 149 225 249\n301 500 325 349 373 425 449\n501 600 525 549 573 0 0");
    // Each subtitle repeats the names of the scenes before it and adds its own.
    EXPECT_EQ(fixtures::readFile(clip.subtitles),
              "1\n00:00:00.040 --> 00:00:12.000\nScene1 \n\n"
              "2\n00:00:12.040 --> 00:00:20.000\nScene1 Scene2 \n\n"
              "3\n00:00:20.040 --> 00:00:24.000\nScene1 Scene2 Scene3 \n\n");
    ASSERT_EQ(run.scenes.size(), 3u);
    EXPECT_EQ(run.scenes[1].first, 301);
    EXPECT_EQ(run.scenes[1].last, 500);
    EXPECT_EQ(run.scenes[1].firstShot, 3);
    EXPECT_EQ(run.scenes[1].lastShot, 4);
}

TEST(SegmentScenes, RunsRepeatWhateverRanBefore) {
    // Noisy keyframes, so that k-means has real choices to make.
    Clip clip;
    clip.writeShotList(scene_fixtures::shotListText(scene_fixtures::evenShots(12, 100)));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 0.05f);
    // Three keyframes for each of 12 shots. With 144 values below 0.05, two frames lie less than
    // 12 * 0.05 = 0.6 apart, inside the range of trial thresholds, so links can depend on the
    // threshold drawn.
    KeyframeHistograms h(36);
    for (auto& frame : h)
        for (float& v : frame) v = unit(rng);

    ASSERT_TRUE(scenes::segmentScenes(clip.video, h, 1200, kFps).ok);
    const std::string list = fixtures::readFile(clip.sceneList);
    const std::string subtitles = fixtures::readFile(clip.subtitles);
    cv::Mat noise(40, 40, CV_32F);
    cv::randu(noise, 0.0, 1.0);  // moves OpenCV's generator on
    // Overwrites the first run's files. A run that took up the generator where it was left could
    // cluster differently and change the list.
    ASSERT_TRUE(scenes::segmentScenes(clip.video, h, 1200, kFps).ok);
    EXPECT_EQ(fixtures::readFile(clip.sceneList), list);
    EXPECT_EQ(fixtures::readFile(clip.subtitles), subtitles);
}

TEST(SegmentScenes, UnusableFrameRateLeavesSubtitlesOut) {
    // NaN needs its own case because it compares false with everything, so a plain test for zero
    // or less would let it through.
    for (float fps : {0.0f, std::nanf("")}) {
        Clip clip;
        clip.writeShotList("1 250 63 125 187\n");
        const scenes::SceneRun run = scenes::segmentScenes(clip.video, {}, 250, fps);
        EXPECT_TRUE(run.ok) << run.error;
        EXPECT_EQ(fixtures::readFile(clip.sceneList), "1 250 63 125 187 0 0");
        EXPECT_FALSE(exists(clip.subtitles));
        EXPECT_NE(run.warning.find(clip.subtitles), std::string::npos) << run.warning;
    }
}

TEST(SegmentScenes, FailuresNameTheFile) {
    const struct {
        const char* name;
        const char* shotList;  // nullptr: no shot list
        const char* blocked;   // output name taken by a folder, or nullptr
        const char* named;     // file the message must name
    } cases[] = {
        {"no shot list", nullptr, nullptr, "clip_shots.txt"},
        {"empty shot list", "", nullptr, "clip_shots.txt"},
        {"shot list of text", "no shots here\n", nullptr, "clip_shots.txt"},
        {"scene list cannot be written", "1 250 63 125 187\n", "clip_scenes.txt",
         "clip_scenes.txt"},
        {"subtitles cannot be written", "1 250 63 125 187\n", "clip_scenes.srt",
         "clip_scenes.srt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no output or blocking folder carries over to the next.
        Clip clip;
        if (c.shotList != nullptr) clip.writeShotList(c.shotList);
        if (c.blocked != nullptr) {
            // A folder under the output's name makes opening that file for writing fail.
            ASSERT_EQ(mkdir(clip.dir.file(c.blocked).c_str(), 0755), 0);
        }
        const scenes::SceneRun run = scenes::segmentScenes(clip.video, {}, 250, kFps);
        EXPECT_FALSE(run.ok);
        EXPECT_NE(run.error.find(clip.dir.file(c.named)), std::string::npos) << run.error;
        // Without any shots the run has to stop before it creates the scene list.
        if (c.shotList == nullptr || std::string(c.shotList).empty()) {
            EXPECT_FALSE(exists(clip.sceneList));
        }
    }
}

}  // namespace
