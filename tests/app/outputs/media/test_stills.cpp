// --save-images: keyframe stills, each exactly the frame its keyframe number
// names (frame K of the lists, position K - 1 of a sequential read), shown at
// the video's display aspect.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "app/outputs/media/stills.hpp"
#include "tests/app/analysis_runs.hpp"
#include "tests/app/bad_input.hpp"

namespace {

// Every frame of a video, read in order.
std::vector<cv::Mat> sequentialFrames(const std::string& path) {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
    return frames;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// Video clips whose frames all differ: a frame counter and moving patterns,
// H.264 with B-frames and key frames 100 apart, long enough that the
// keyframes of its one shot are reached by seeking.
const std::string& countingVideo() {
    static fixtures::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("counting.mp4");
        bad::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "1300",
                     "-c:v", "libx264", "-g", "100", "-bf", "2", "-pix_fmt", "yuv420p", p});
        return p;
    }();
    return path;
}

// The frame number of a still's name "...-shot-0007-2-000431.jpg" (or
// "-scene-"), -1 for any other name.
int stillFrame(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) return -1;
    const std::string ext = file.substr(dot + 1);
    if (ext != "png" && ext != "jpg" && ext != "webp") return -1;
    // "-NNNN-K-FFFFFF" before the extension, after "-shot" or "-scene".
    constexpr std::size_t kTail = 14;
    if (dot < kTail) return -1;
    const std::string tail = file.substr(dot - kTail, kTail);
    const std::string head = file.substr(0, dot - kTail);
    auto digits = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n; ++i)
            if (tail[i] < '0' || tail[i] > '9') return false;
        return true;
    };
    const bool shape = tail[0] == '-' && digits(1, 4) && tail[5] == '-' && tail[6] >= '1' &&
                       tail[6] <= '5' && tail[7] == '-' && digits(8, 6);
    const bool kind = head.size() >= 5 && (head.compare(head.size() - 5, 5, "-shot") == 0 ||
                                           (head.size() >= 6 && head.compare(head.size() - 6, 6, "-scene") == 0));
    return shape && kind ? std::stoi(tail.substr(8, 6)) : -1;
}

// Runs the tool with `options` on `video` into `dir`; the still files of
// `dir`/`folder` by frame number.
std::map<int, std::string> runForStills(const std::string& video, const fixtures::TempDir& dir,
                                        std::vector<std::string> options, const std::string& folder,
                                        fixtures::ProcessResult& result) {
    options.insert(options.end(), {"--quiet", "-o", dir.path()});
    result = runs::analyse(video, options);
    std::map<int, std::string> stills;
    const std::string where = folder.empty() ? dir.path() : folder;
    if (!std::filesystem::is_directory(where)) return stills;
    for (const auto& e : std::filesystem::directory_iterator(where)) {
        const int frame = stillFrame(e.path().filename().string());
        if (frame >= 0) stills[frame] = e.path().string();
    }
    return stills;
}

TEST(Stills, EachIsExactlyTheFrameItsKeyframeNumberNames) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    std::vector<std::string> videos = {countingVideo()};
    if (!fixtures::mediaDir().empty()) videos.push_back(fixtures::mediaDir() + "/dev02_wipes_dissolves.mp4");
    for (const std::string& video : videos) {
        SCOPED_TRACE(video);
        fixtures::TempDir dir;
        fixtures::ProcessResult r;
        const auto stills = runForStills(video, dir, {"--save-images", "--image-format", "png"}, "", r);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        const auto shots = runs::numberLines(
            fixtures::readFile(dir.file(std::filesystem::path(video).stem().string() + "_shots.txt")));
        std::set<int> keyframes;
        for (const auto& line : shots) keyframes.insert({line[2], line[3], line[4]});
        ASSERT_EQ(stills.size(), keyframes.size());

        const std::vector<cv::Mat> frames = sequentialFrames(video);
        for (const auto& [frame, path] : stills) {
            ASSERT_EQ(keyframes.count(frame), 1u) << path;
            ASSERT_LE(frame, static_cast<int>(frames.size()));
            const cv::Mat still = cv::imread(path, cv::IMREAD_COLOR);
            EXPECT_TRUE(same(still, frames[frame - 1])) << path;
            // Not merely a look-alike: the neighbours differ.
            if (frame >= 2) {
                EXPECT_FALSE(same(still, frames[frame - 2])) << path;
            }
            if (frame < static_cast<int>(frames.size())) {
                EXPECT_FALSE(same(still, frames[frame])) << path;
            }
        }
    }
}

TEST(Stills, DisplaySizeAppliesTheSampleAspectAndTheWidth) {
    struct Case {
        int width, height, sarNum, sarDen, wanted;
        shotscene::PictureSize size;
    };
    const Case cases[] = {
        {704, 576, 16, 11, 0, {1024, 576}},  // PAL 16:9
        {704, 576, 12, 11, 0, {768, 576}},   // PAL 4:3
        {704, 576, 16, 11, 512, {512, 288}},
        {1280, 720, 1, 1, 0, {1280, 720}},
        {1280, 720, 1, 1, 1920, {1920, 1080}},
        {1280, 720, 0, 0, 320, {320, 180}},  // unknown aspect: square pixels
        {100, 1, 1, 1, 10, {10, 1}},         // never below one pixel
        // Sizes no int holds, and the limit that refuses them.
        {2, 4096, 1, 1, 16384, {16384, 33554432}},
        {160, 120, 10000, 1, 0, {1600000, 120}},
    };
    for (const Case& c : cases) {
        const shotscene::PictureSize size =
            shotscene::displaySize(c.width, c.height, c.sarNum, c.sarDen, c.wanted);
        EXPECT_EQ(size.width, c.size.width)
            << c.width << "x" << c.height << " " << c.sarNum << ":" << c.sarDen << " -> " << c.wanted;
        EXPECT_EQ(size.height, c.size.height)
            << c.width << "x" << c.height << " " << c.sarNum << ":" << c.sarDen << " -> " << c.wanted;
    }
}

// Stills are bounded like decoding: a picture that a sample aspect or a
// width asked for would make larger than the reader decodes is refused,
// naming its size and the limit, before it is made; the run fails and
// leaves no still.
TEST(Stills, LargerThanAPictureMayBeAreRefusedNamingSizeAndLimit) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string wide = dir.file("wide.mkv"), tall = dir.file("tall.mkv");
    ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "30", "-vf",
                             "setsar=r=10000/1:max=10000", "-c:v", "ffv1", wide}));
    ASSERT_TRUE(bad::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=2x4096:rate=25", "-frames:v", "10", "-c:v", "ffv1", tall}));
    const struct {
        std::string video;
        std::vector<std::string> options;
        std::string size;
    } cases[] = {
        {wide, {"--save-images", "--image-format", "png"}, "1600000x120"},
        {tall, {"--save-images", "--image-width", "16384"}, "16384x33554432"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--quiet", "-o", dir.file("out")});
        const fixtures::ProcessResult r = runs::analyse(c.video, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("its picture would be " + c.size + " ("), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("megapixels), more than the "), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    }
}

// Anamorphic PAL, stored 704x576 with 16:11 pixels: stills are 16:9, in
// every format, at the display size or the width asked for.
TEST(Stills, AnamorphicVideoIsShownAtItsDisplayAspect) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir source;
    const std::string video = source.file("pal.mp4");
    ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=704x576:rate=25", "-frames:v", "40",
                             "-vf", "setsar=16/11", "-c:v", "libx264", "-pix_fmt", "yuv420p", video}));
    struct Case {
        std::vector<std::string> options;
        const char* extension;
        cv::Size size;
    };
    const Case cases[] = {
        {{"--save-images"}, ".jpg", {1024, 576}},
        {{"--save-images", "--image-format", "webp", "--image-width", "256"}, ".webp", {256, 144}},
        {{"--save-images=scenes", "--image-format", "png"}, ".png", {1024, 576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        fixtures::TempDir dir;
        fixtures::ProcessResult r;
        const auto stills = runForStills(video, dir, c.options, "", r);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(stills.empty());
        for (const auto& [frame, path] : stills) {
            EXPECT_EQ(std::filesystem::path(path).extension(), c.extension);
            const cv::Mat still = cv::imread(path, cv::IMREAD_COLOR);
            EXPECT_EQ(still.size(), c.size) << path;
        }
    }
}

// A folder of their own is made, and filled only when the run succeeds;
// the names sort by shot, keyframe and frame.
TEST(Stills, GoIntoAFolderOfTheirOwn) {
    fixtures::TempDir dir;
    const std::string folder = dir.file("stills/clip one");
    fixtures::ProcessResult r;
    const auto stills = runForStills(runs::clipPath(), dir, {"--save-images=" + folder}, folder, r);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shots = runs::numberLines(fixtures::readFile(dir.file("clip_shots.txt")));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (int k = 1; k <= 3; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "clip-shot-%04zu-%d-%06d.jpg", i + 1, k, shots[i][1 + k]);
            expected.push_back(name);
        }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found = bad::entries(folder);
    EXPECT_EQ(found, expected);
    // Nothing else was left beside the lists.
    for (const std::string& name : bad::entries(dir.path()))
        EXPECT_TRUE(name == "stills" || name.rfind("clip_", 0) == 0) << name;

    // A run that fails leaves no still behind.
    fixtures::TempDir other;
    const std::string blocked = other.file("stills");
    std::filesystem::create_directory(other.file("clip_analysis.json"));
    const fixtures::ProcessResult failed =
        runs::analyse(runs::clipPath(), {"--json", "--save-images=" + blocked, "-o", other.path()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(std::filesystem::exists(blocked));
}

// With --report and --save-images the keyframes are decoded once: the
// pass's histograms serve the keyframe stage, and the stills' pass makes the
// report's pictures too. The report and the stills are those of the
// strictly sequential run, which reads the keyframes in the keyframe stage.
TEST(Stills, KeyframesDecodedOnceWithTheReport) {
    std::map<std::string, std::string> first;
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        fixtures::TempDir dir;
        const fixtures::ProcessResult r = runs::analyse(
            runs::clipPath(), {"--threads", threads, "--timings", "--report", "--save-images=scenes",
                               "-o", dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(threads) != "1") {
            EXPECT_NE(r.err.find("keyframe frames fetched 0\n"), std::string::npos) << r.err;
        }
        std::map<std::string, std::string> files;
        for (const std::string& name : bad::entries(dir.path()))
            files[name] = fixtures::readFile(dir.file(name));
        EXPECT_EQ(files.count("clip_report.html"), 1u);
        if (first.empty()) {
            first = files;
        } else {
            EXPECT_TRUE(files == first);
        }
    }
}

TEST(Stills, WrongImageOptionsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--save-images", "--image-format", "bmp"},
        {"--save-images", "--image-width", "0"},
        {"--save-images", "--image-width", "wide"},
        {"--image-format", "png"},
        {"--save-images="},
    };
    for (const auto& options : cases) {
        const fixtures::ProcessResult r = runs::analyse(runs::clipPath(), options);
        EXPECT_EQ(r.status, 255) << options.back();
        EXPECT_NE(r.err.find("shotscene: "), std::string::npos) << r.err;
    }
}

}  // namespace
