// The tool on what a user may point it at: files that are missing, not
// readable or not video, damaged or truncated footage, containers that
// misreport their length or rate, and videos of odd sizes and lengths. A run
// either fails with one line on stderr naming the file and the problem and
// writes nothing, or finishes with lists that cover exactly the frames the
// stream delivered.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "app/bad_input.hpp"

namespace {

using bad::entries;
using bad::expectListsCover;
using bad::expectOneLineNaming;

TEST(BadInput, UnusableFilesFailWithOneLineNamingTheProblem) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* problem;
    };
    const Case cases[] = {
        {"missing.mp4", [](const std::string&) {}, "does not exist"},
        {"folder.mp4", [](const std::string& p) { std::filesystem::create_directory(p); },
         "is a folder"},
        {"empty.mp4", [](const std::string& p) { ASSERT_TRUE(fixtures::writeFile(p, "")); }, "is empty"},
        {"notes.mp4", [](const std::string& p) { ASSERT_TRUE(fixtures::writeFile(p, "not a video\n")); },
         "is not a video FFmpeg can read"},
        {"noise.mp4",
         [](const std::string& p) {
             std::mt19937 random(11);
             std::string bytes(20000, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             ASSERT_TRUE(fixtures::writeFile(p, bytes));
         },
         "is not a video FFmpeg can read"},
        // Opening a pipe would wait for a writer forever.
        {"pipe.mp4", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string path = dir.file(c.name);
        c.make(path);
        const std::vector<std::string> before = entries(dir.path());
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, bad::kNotLoaded);
        expectOneLineNaming(r.err, path);
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// Addresses of network streams are no file names: the tool reads local
// files only, and says so rather than that the file does not exist.
TEST(BadInput, AddressesAreRefusedAsNotLocal) {
    for (const char* address : {"http://example.com/clip.mp4", "https://example.com/a.mkv",
                                "rtsp://camera:554/stream", "ftp://host/clip.avi"}) {
        SCOPED_TRACE(address);
        const fixtures::ProcessResult r = runs::analyse(address, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, bad::kNotLoaded);
        expectOneLineNaming(r.err, address);
        EXPECT_NE(r.err.find("is not a file but an address: only local files can be analysed"),
                  std::string::npos)
            << r.err;
    }
}

TEST(BadInput, FileWithoutReadPermission) {
    fixtures::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string path = dir.file("locked.avi");
    std::filesystem::copy_file(runs::clipPath(), path);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::vector<std::string> argv = bad::unprivileged({runs::kTool, path});
    if (argv.empty()) GTEST_SKIP() << "running as root without setpriv";
    if (!bad::unprivilegedCanReach(dir.path())) GTEST_SKIP() << "temporary folder closed to others";
    const fixtures::ProcessResult r = fixtures::runProcess(argv.front(), argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bad::kNotLoaded);
    expectOneLineNaming(r.err, path);
    EXPECT_NE(r.err.find("cannot be read: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"locked.avi"});
}

// Footage cut short or with bytes overwritten, as a broken download or a
// failing disk leaves it.
class DamagedFootage : public ::testing::Test {
protected:
    void SetUp() override {
        if (fixtures::mediaDir().empty()) GTEST_SKIP() << "development footage not present";
        if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
        original_ = fixtures::mediaDir() + "/dev03_short_shots.mp4";
    }

    // A copy of `source` holding its first `percent` per cent of bytes.
    std::string truncated(const std::string& source, int percent, const std::string& name) {
        const std::string bytes = fixtures::readFile(source);
        const std::string path = dir_.file(name);
        EXPECT_TRUE(fixtures::writeFile(path, bytes.substr(0, bytes.size() * percent / 100)));
        return path;
    }

    // A copy of `source` with `count` random bytes written over its middle.
    std::string overwritten(const std::string& source, int count, const std::string& name) {
        std::string bytes = fixtures::readFile(source);
        std::mt19937 random(5);
        const std::size_t start = bytes.size() / 2;
        for (int i = 0; i < count; ++i) bytes[start + i] = static_cast<char>(random());
        const std::string path = dir_.file(name);
        EXPECT_TRUE(fixtures::writeFile(path, bytes));
        return path;
    }

    std::string remuxed(const std::vector<std::string>& options, const std::string& name) {
        const std::string path = dir_.file(name);
        std::vector<std::string> args = {"-i", original_, "-c", "copy"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path);
        EXPECT_TRUE(bad::ffmpeg(args)) << name;
        return path;
    }

    fixtures::TempDir dir_;
    std::string original_;
};

// Without the index at the end of the file an MP4 cannot be read at all: the
// run fails as for any file that is not video.
TEST_F(DamagedFootage, TruncatedMp4WithoutItsIndexIsRefused) {
    for (int percent : {10, 50, 90}) {
        SCOPED_TRACE(percent);
        const std::string path = truncated(original_, percent, "cut" + std::to_string(percent) + ".mp4");
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, bad::kNotLoaded);
        expectOneLineNaming(r.err, path);
        EXPECT_NE(r.err.find("damaged or truncated"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("cut" + std::to_string(percent) + "_shots.txt")));
    }
}

// Streams that stay readable up to the cut: the run finishes, says the file
// looks truncated, and the lists end at the last frame the stream delivered.
TEST_F(DamagedFootage, TruncatedStreamsGiveListsOfTheFramesDelivered) {
    const std::string mkv = remuxed({}, "whole.mkv");
    const std::string indexFirst = remuxed({"-movflags", "+faststart"}, "indexfirst.mp4");
    struct Case {
        std::string source;
        int percent;
        std::string name;
    };
    const Case cases[] = {{mkv, 10, "mkv10.mkv"}, {mkv, 50, "mkv50.mkv"}, {mkv, 90, "mkv90.mkv"},
                          {indexFirst, 50, "front50.mp4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = truncated(c.source, c.percent, c.name);
        const int delivered = bad::deliveredFrames(path);
        ASSERT_GT(delivered, 0);
        ASSERT_LT(delivered, 203);
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_NE(r.err.find("\"" + path + "\": the stream ended after " +
                             std::to_string(delivered) + " frames"),
                  std::string::npos)
            << r.err;
        expectListsCover(path.substr(0, path.rfind('.')), delivered);
    }
}

TEST_F(DamagedFootage, OverwrittenBytesGiveListsOfTheFramesDelivered) {
    const std::string indexFirst = remuxed({"-movflags", "+faststart"}, "indexfirst.mp4");
    for (const auto& [source, name] : {std::pair{original_, std::string("noisy.mp4")},
                                       std::pair{indexFirst, std::string("noisyfront.mp4")}}) {
        SCOPED_TRACE(name);
        const std::string path = overwritten(source, 400, name);
        const int delivered = bad::deliveredFrames(path);
        ASSERT_GT(delivered, 0);
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        expectListsCover(path.substr(0, path.rfind('.')), delivered);
    }
}

// A Matroska file carries no frame count (the reader estimates one from the
// duration); a raw H.264 stream has neither count nor duration.
TEST_F(DamagedFootage, ContainersWithoutAFrameCount) {
    for (const auto& [options, name] :
         {std::pair{std::vector<std::string>{}, std::string("nocount.mkv")},
          std::pair{std::vector<std::string>{"-f", "h264"}, std::string("raw.h264")}}) {
        SCOPED_TRACE(name);
        const std::string path = remuxed(options, name);
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(r.err, "");
        expectListsCover(path.substr(0, path.rfind('.')), 203);
    }
}

// Raw Motion JPEG has no timing: FFmpeg reports its time base (1200000) as
// the rate. The lists come out as for the same frames with a rate; the
// subtitle files, which would need one, are left out with a warning.
TEST(BadInput, StreamWithoutFrameRate) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string timed = dir.file("timed.avi");
    std::filesystem::copy_file(runs::clipPath(), timed);
    const std::string untimed = dir.file("untimed.mjpeg");
    ASSERT_TRUE(bad::ffmpeg({"-i", timed, "-c", "copy", "-f", "mjpeg", untimed}));

    ASSERT_EQ(runs::analyse(timed, {}).status, 0);
    const fixtures::ProcessResult r = runs::analyse(untimed, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, runs::kThreeLines);
    EXPECT_NE(r.err.find("\"" + untimed + "\" reports no usable frame rate (1200000 frames"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fixtures::readFile(dir.file("untimed_shots.txt")),
              fixtures::readFile(dir.file("timed_shots.txt")));
    EXPECT_EQ(fixtures::readFile(dir.file("untimed_scenes.txt")),
              fixtures::readFile(dir.file("timed_scenes.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("untimed_shots.srt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("untimed_scenes.srt")));
}

// Very short videos, tiny and extreme frame sizes, and frames without a
// single ORB keypoint all finish with lists covering every frame. Where the
// method cannot see a boundary at all, one warning says why.
TEST(BadInput, OddLengthsAndSizes) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* name;
        std::string source;  // an ffmpeg lavfi source
        int frames;
        const char* codec;
        std::string warning;  // "" for none
    };
    const std::string noMatch = "no boundary can be found: no two frames share a single ORB feature match";
    const std::string tooSmall = " pixels as analysed are too small, plain or repetitive for ORB features)";
    const Case cases[] = {
        {"one.avi", "testsrc=size=64x48:rate=25", 1, "mjpeg", ""},
        {"two.avi", "testsrc=size=64x48:rate=25", 2, "mjpeg", ""},
        {"five.avi", "testsrc=size=64x48:rate=25", 5, "mjpeg", ""},
        {"six.avi", "testsrc=size=64x48:rate=25", 6, "mjpeg", noMatch + " (frames of 64x48" + tooSmall},
        {"tiny.avi", "testsrc=size=16x16:rate=25", 40, "mjpeg", noMatch + " (frames of 16x16" + tooSmall},
        {"onepixel.mkv", "testsrc=size=1x64:rate=25", 40, "ffv1", noMatch + " (frames of 1x64" + tooSmall},
        {"onerow.mkv", "testsrc=size=64x1:rate=25", 40, "ffv1", noMatch + " (frames of 64x1" + tooSmall},
        {"wide.avi", "testsrc=size=4000x100:rate=25", 40, "mjpeg", noMatch + " (frames of 512x13" + tooSmall},
        // So wide that the working height would round to no row at all.
        {"thin.mkv", "testsrc=size=2050x2:rate=25", 40, "ffv1", noMatch + " (frames of 512x1" + tooSmall},
        {"thinner.mkv", "testsrc=size=8192x8:rate=25", 40, "ffv1", noMatch + " (frames of 512x1" + tooSmall},
        {"flat.avi", "color=c=0x3060a0:size=320x240:rate=25", 40, "mjpeg",
         noMatch + " (frames of 320x240" + tooSmall},
        {"grey.mkv", "testsrc=size=320x240:rate=25,format=gray", 40, "ffv1",
         "cuts can hardly be found: every frame is grey"},
        // The same in colour, at a size with matches to be found: no warning.
        {"colour.mkv", "testsrc=size=320x240:rate=25", 40, "ffv1", ""},
        {"small.mkv", "testsrc=size=128x96:rate=25", 40, "ffv1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", c.source, "-frames:v", std::to_string(c.frames),
                                 "-c:v", c.codec, path}));
        const fixtures::ProcessResult r = runs::analyse(path, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        if (c.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            bad::expectOneLineNaming(r.err, path);
            EXPECT_EQ(r.err.rfind("shotscene: warning: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }
        const std::string base = path.substr(0, path.rfind('.'));
        expectListsCover(base, c.frames);
        if (c.frames < 6) {
            const int q = (c.frames - 1) / 4;
            EXPECT_EQ(fixtures::readFile(base + "_shots.txt"),
                      "1 " + std::to_string(c.frames) + " " + std::to_string(1 + q) + " " +
                          std::to_string(1 + 2 * q) + " " + std::to_string(1 + 3 * q) + "\n");
        }
    }
}

}  // namespace
