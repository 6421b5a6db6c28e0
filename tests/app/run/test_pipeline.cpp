// Whole runs of the tool on synthetic clips.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "support/fixtures.hpp"

namespace {

using fixtures::ClipLayout;
using fixtures::Transition;

// The path comes from a macro that the build has to define as a string literal.
const std::string kTool = SHOTSCENE_BINARY;

// The result of one run: exit status and console text, with the four list files held in memory, so
// a later run on the same video can't alter them.
struct Outputs {
    fixtures::ProcessResult process;
    std::string shots, shotSubtitles, scenes, sceneSubtitles;
};

// Options go before the video on the command line. The lists are read whatever the exit status, so
// tests of failing runs must look at process and not rely on the strings.
Outputs analyse(const std::string& video, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {kTool};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(video);
    Outputs o;
    o.process = fixtures::runProcess(kTool, args);
    const std::string base = video.substr(0, video.rfind('.'));
    o.shots = fixtures::readFile(base + "_shots.txt");
    o.shotSubtitles = fixtures::readFile(base + "_shots.srt");
    o.scenes = fixtures::readFile(base + "_scenes.txt");
    o.sceneSubtitles = fixtures::readFile(base + "_scenes.srt");
    return o;
}

// Turns a list into one vector of integers per line. A last line without a line break is still
// returned, which the scene list needs, and an empty line gives an empty vector.
std::vector<std::vector<int>> parseLines(const std::string& text) {
    std::vector<std::vector<int>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<int> v;
        for (int x; fields >> x;) v.push_back(x);
        lines.push_back(v);
    }
    return lines;
}

// Builds the expected line for a shot: its range, then three keyframes spaced a quarter of its
// length apart, rounded down. For 1 to 40, q is 39 / 4 = 9, giving "1 40 10 19 28".
std::string shotLine(int first, int last) {
    const int q = (last - first) / 4;
    return std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(first + q) +
           " " + std::to_string(first + 2 * q) + " " + std::to_string(first + 3 * q) + "\n";
}

constexpr const char* kThreeLines =
    "Shot segmentation analysis...\nScene segmentation analysis...\nCompleted!\n";

// Five shots joined without transitions are rendered at two picture sizes, and the expected shot
// list is built from the layout, so a boundary off by a single frame fails.
TEST(Pipeline, HardCutsAreFoundAtTheExactFrame) {
    fixtures::TempDir dir;
    for (const cv::Size size : {cv::Size(320, 240), cv::Size(640, 360)}) {
        ClipLayout clip;
        clip.size = size;
        clip.shots = {{40, 0}, {35, 1}, {50, 2}, {45, 3}, {30, 4}};
        // The width in the name keeps the lists of the two sizes apart in the shared folder.
        const std::string video = dir.file("cuts" + std::to_string(size.width) + ".avi");
        ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));

        const Outputs o = analyse(video);
        EXPECT_EQ(o.process.status, 0) << o.process.err;
        EXPECT_EQ(o.process.out, kThreeLines);
        std::string expected;
        int first = 1;
        for (std::size_t s = 0; s < clip.shots.size(); ++s) {
            // Each shot starts on the frame after the previous one ends, so first finishes one
            // past the end of the video.
            const int last = fixtures::lastFrameOfShot(clip, static_cast<int>(s));
            expected += shotLine(first, last);
            first = last + 1;
        }
        EXPECT_EQ(o.shots, expected) << size;
        // Subtitle entries: 25 fps, the first shot 1..40.
        EXPECT_EQ(o.shotSubtitles.rfind("1\n00:00:00.040 --> 00:00:01.600\nShot1 \n\n2\n", 0), 0u)
            << o.shotSubtitles;
        // The scene list spans the video and ends without a line break.
        const auto scenes = parseLines(o.scenes);
        ASSERT_FALSE(scenes.empty());
        EXPECT_EQ(scenes.front()[0], 1);
        // After the loop, first - 1 is the last frame of the video, 200 for these five shots.
        EXPECT_EQ(scenes.back()[1], first - 1);
        for (const auto& line : scenes) EXPECT_EQ(line.size(), 7u);
        EXPECT_NE(o.scenes.back(), '\n');
        EXPECT_EQ(o.sceneSubtitles.rfind("1\n00:00:00.040 --> ", 0), 0u);
    }
}

// One transition to render between two shots. The name serves both as the file name and as the
// label in failure messages.
struct GradualCase {
    Transition kind;
    int frames;
    bool mustFind;  // whether the detector must confirm it on these clips
    const char* name;
};

// Fades of 20 and 30 frames give one boundary inside the transition. A 40-frame
// fade changes brightness too little per frame for the monotonic check on
// compressed frames; dissolves and wipes between two steady textures keep
// consecutive frames alike and form no similarity valley to verify. None of
// them may be taken for a cut or give a boundary elsewhere.
TEST(Pipeline, GradualTransitions) {
    fixtures::TempDir dir;
    const GradualCase cases[] = {{Transition::Fade, 20, true, "fade20"},
                                 {Transition::Fade, 30, true, "fade30"},
                                 {Transition::Fade, 40, false, "fade40"},
                                 {Transition::Dissolve, 30, false, "dissolve30"},
                                 {Transition::Wipe, 30, false, "wipe30"}};
    for (const GradualCase& c : cases) {
        ClipLayout clip;
        clip.size = cv::Size(640, 360);
        clip.shots = {{60, 0}, {60, 3}};
        clip.joins = {{c.kind, c.frames}};
        const std::string video = dir.file(std::string(c.name) + ".avi");
        ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
        const Outputs o = analyse(video);
        ASSERT_EQ(o.process.status, 0) << o.process.err;
        const auto shots = parseLines(o.shots);
        // These bounds are compared directly with the shot list's last frames, widened by two
        // frames on either side.
        const int start = fixtures::firstMixedFrame(clip, 0);
        const int end = fixtures::lastMixedFrame(clip, 0);
        int inside = 0;
        // The last shot is left out because its end is the end of the video. Writing k + 1 <
        // size() also keeps an empty list from underflowing the unsigned size.
        for (std::size_t k = 0; k + 1 < shots.size(); ++k) {
            EXPECT_TRUE(shots[k][1] >= start - 2 && shots[k][1] <= end + 2)
                << c.name << ": boundary at " << shots[k][1] << " outside " << start << "-" << end;
            ++inside;
        }
        // Holds for every case: a transition that needn't be found may give no boundary, but
        // splitting it in two is an error.
        EXPECT_LE(inside, 1) << c.name << "\n" << o.shots;
        if (c.mustFind) {
            EXPECT_EQ(inside, 1) << c.name << "\n" << o.shots;
        }
    }
}

// With four frames the keyframe step is 3 / 4 = 0, so all three keyframes fall on frame 1. The
// scene line adds two more numbers and has no line break at its end.
TEST(Pipeline, ShortVideoIsOneShot) {
    fixtures::TempDir dir;
    ClipLayout clip;
    clip.shots = {{4, 0}};
    const std::string video = dir.file("short.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    const Outputs o = analyse(video);
    EXPECT_EQ(o.process.status, 0) << o.process.err;
    EXPECT_EQ(o.shots, "1 4 1 1 1\n");
    EXPECT_EQ(o.scenes, "1 4 1 1 1 0 0");
}

// Patterns 0 and 1 come back later in the clip and one join is a fade, so the comparison covers
// more than plain cuts between unrelated shots.
TEST(Pipeline, TwoRunsGiveIdenticalFiles) {
    fixtures::TempDir dir;
    ClipLayout clip;
    clip.shots = {{30, 0}, {30, 1}, {30, 0}, {30, 2}, {30, 1}, {30, 3}};
    clip.joins = {{Transition::Cut, 0}, {Transition::Fade, 20}};
    const std::string video = dir.file("repeat.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    const Outputs a = analyse(video);
    // The second run writes to the same names, so it also shows that lists left by an earlier run
    // don't change the result.
    const Outputs b = analyse(video);
    ASSERT_EQ(a.process.status, 0) << a.process.err;
    EXPECT_EQ(a.shots, b.shots);
    EXPECT_EQ(a.shotSubtitles, b.shotSubtitles);
    EXPECT_EQ(a.scenes, b.scenes);
    EXPECT_EQ(a.sceneSubtitles, b.sceneSubtitles);
}

}  // namespace

namespace {

// An output name taken by a folder cannot be replaced: the run fails with a
// message naming the file, reports no success, writes none of its files and
// leaves no temporary file.
TEST(Pipeline, OutputThatCannotBeWrittenFailsTheRun) {
    const struct {
        const char* blocked;
    } cases[] = {{"_shots.txt"}, {"_scenes.txt"}, {"_scenes.srt"}};
    // A new folder for each case keeps the listing at the end free of files from the previous one.
    for (const auto& c : cases) {
        fixtures::TempDir dir;
        ClipLayout clip;
        clip.shots = {{20, 0}, {20, 1}};
        const std::string video = dir.file("clip.avi");
        ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
        const std::string blocked = dir.file(std::string("clip") + c.blocked);
        // The entry inside makes the folder non-empty, so neither a rename over it nor a plain
        // remove can clear the way.
        std::filesystem::create_directories(blocked + "/keep");

        const Outputs o = analyse(video);
        EXPECT_EQ(o.process.status, 1) << c.blocked;
        // Both analysis stages are announced, but "Completed!" is missing: the failure comes after
        // the analysis, when the results are written.
        EXPECT_EQ(o.process.out, "Shot segmentation analysis...\nScene segmentation analysis...\n");
        EXPECT_NE(o.process.err.find(blocked), std::string::npos) << o.process.err;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.push_back(entry.path().string());
        // Directory order is unspecified, so the names are sorted first. The expected order holds
        // because '.' sorts before '_', putting clip.avi ahead of the blocked name.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{video, blocked})) << c.blocked;
    }
}

}  // namespace

namespace {

TEST(Pipeline, VideoWithoutFramesFailsAndWritesNothing) {
    fixtures::TempDir dir;
    const std::string video = dir.file("empty.avi");
    {
        // A container with a video stream but not a single frame.
        cv::VideoWriter writer(video, cv::CAP_FFMPEG, fixtures::fastFourcc(), 25, cv::Size(64, 48));
        // The writer is destroyed at the end of this block, which closes the file before the tool
        // opens it.
        ASSERT_TRUE(writer.isOpened());
    }
    const Outputs o = analyse(video);
    EXPECT_EQ(o.process.status, 1);
    // The run stops during the first stage, so the scene stage is never announced.
    EXPECT_EQ(o.process.out, "Shot segmentation analysis...\n");
    EXPECT_NE(o.process.err.find("delivered no frame"), std::string::npos) << o.process.err;
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) (void)entry, ++entries;
    EXPECT_EQ(entries, 1);  // the video alone
}

}  // namespace
