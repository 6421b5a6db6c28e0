// --method on the command line: the extended method on an encoded video
// with a flash and a cut five frames after a cut, at any thread count; the
// default (similarity) method unchanged by naming it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/fixtures.hpp"

namespace {

const std::string kTool = SHOTSCENE_BINARY;

// Three shots of 40, 5 and 40 frames; a two-frame flash at frames 21-22.
std::vector<cv::Mat> flashAndQuickCuts() {
    fixtures::ClipLayout clip;
    // Patterns 0 and 4 pan steadily from their first frame (the others wrap
    // round their canvas once at the start, a jump of their own).
    clip.shots = {{40, 0}, {5, 4}, {40, 0}};
    std::vector<cv::Mat> frames = fixtures::renderClip(clip);
    for (int k : {20, 21}) frames[k].convertTo(frames[k], -1, 0.3, 180);
    return frames;
}

std::string shotList(const std::string& video, const std::string& dir,
                     const std::vector<std::string>& options) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> argv = {kTool, "--quiet", "-o", dir};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(video);
    const fixtures::ProcessResult r = fixtures::runProcess(kTool, argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return fixtures::readFile(dir + "/clip_shots.txt");
}

TEST(ExtendedMethodCli, FindsTheQuickCutIgnoresTheFlashAtAnyThreadCount) {
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, flashAndQuickCuts(), 25.0));
    const std::string one = shotList(video, dir.file("one"), {"--method", "extended", "--threads", "1"});
    EXPECT_EQ(one, "1 40 10 19 28\n41 45 42 43 44\n46 85 55 64 73\n");
    for (const char* threads : {"2", "4"})
        EXPECT_EQ(shotList(video, dir.file(threads), {"--method=extended", "--threads", threads}), one)
            << threads << " threads";
    // Naming the default method changes nothing.
    EXPECT_EQ(shotList(video, dir.file("named"), {"--method", "similarity"}),
              shotList(video, dir.file("plain"), {}));
}

TEST(ExtendedMethodCli, UnknownMethodIsAUsageError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kTool, "--method", "best", "x.mp4"},
          std::vector<std::string>{kTool, "x.mp4", "--method"}}) {
        const fixtures::ProcessResult r = fixtures::runProcess(kTool, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("method"), std::string::npos) << r.err;
    }
}

}  // namespace
