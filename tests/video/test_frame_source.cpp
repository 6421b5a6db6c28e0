#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/fixtures.hpp"
#include "video/frame_source.hpp"
#include "video/sequential_reader.hpp"

namespace {

// FNV-1a over the pixels, eight bytes at a time: tells decoded frames apart
// without keeping every frame of a long clip in memory.
std::uint64_t frameHash(const cv::Mat& frame) {
    constexpr std::uint64_t kOffset = 14695981039346656037ull;
    constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t h = kOffset ^ static_cast<std::uint64_t>(frame.cols) << 32 ^
                      static_cast<std::uint64_t>(frame.rows);
    const std::size_t rowBytes = frame.cols * frame.elemSize();
    for (int y = 0; y < frame.rows; ++y) {
        const unsigned char* row = frame.ptr(y);
        std::size_t x = 0;
        for (; x + 8 <= rowBytes; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            h = (h ^ word) * kPrime;
        }
        for (; x < rowBytes; ++x) h = (h ^ row[x]) * kPrime;
    }
    return h;
}

// Hashes of every frame that sequential reading delivers, in order.
std::vector<std::uint64_t> decodeAll(video::FrameSource& source) {
    std::vector<std::uint64_t> hashes;
    cv::Mat frame;
    while (source.read(frame)) hashes.push_back(frameHash(frame));
    return hashes;
}

// Seek targets over a clip of n frames: the ends, around the middle, and
// jumps backwards, each followed by reading on.
std::vector<long long> seekPlan(long long n) {
    const long long mid = n / 2;
    std::vector<long long> plan = {0, n - 1, mid, mid - 1, mid + 1, 1, 3 * n / 4, n / 4, n - 2, 0};
    plan.erase(std::remove_if(plan.begin(), plan.end(),
                              [n](long long p) { return p < 0 || p >= n; }),
               plan.end());
    return plan;
}

// Opens the clip, reads it through once, then checks that seeking to each
// planned position and reading delivers the same frames as sequential
// reading did there, and that reading goes on in step after the seek.
void expectSeeksMatchSequentialReading(const std::string& path) {
    auto source = video::openVideo(path);
    ASSERT_NE(source, nullptr) << path;
    const double reported = source->info().frameCount;
    const std::vector<std::uint64_t> hashes = decodeAll(*source);
    ASSERT_FALSE(hashes.empty()) << path;
    const long long n = static_cast<long long>(hashes.size());
    if (reported > 0) {
        EXPECT_EQ(n, static_cast<long long>(reported)) << path;
    }

    cv::Mat frame;
    for (long long p : seekPlan(n)) {
        SCOPED_TRACE(path + " seek to " + std::to_string(p));
        source->seek(p);
        EXPECT_EQ(source->position(), p);
        for (long long q = p; q < std::min(p + 2, n); ++q) {
            ASSERT_TRUE(source->read(frame)) << "frame " << q;
            EXPECT_EQ(frameHash(frame), hashes[q]) << "frame " << q;
        }
    }
    source->seek(n);
    EXPECT_FALSE(source->read(frame)) << path << ": a frame past the end";
}

TEST(OpenVideo, GivesNullForFilesItCannotRead) {
    fixtures::TempDir dir;
    std::ofstream(dir.file("notes.txt")) << "not a video\n";
    for (const std::string name : {"missing.avi", "notes.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(video::openVideo(dir.file(name)), nullptr);
    }
}

struct FixtureCase {
    cv::Size size;
    double fps;
    int frames;
};

const FixtureCase kFixtures[] = {
    {{320, 240}, 25.0, 40},
    {{176, 144}, 12.5, 23},
    {{250, 142}, 30.0, 17},
};

TEST(FixtureVideo, ReadsBackWhatWasWritten) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        fixtures::TempDir dir;
        std::vector<cv::Mat> frames;
        for (int t = 0; t < c.frames; ++t) frames.push_back(fixtures::patternFrame(3, t, c.size));
        const std::string path = dir.file("clip.avi");
        ASSERT_TRUE(fixtures::writeVideo(path, frames, c.fps, fixtures::losslessFourcc()));

        auto source = video::openVideo(path);
        ASSERT_NE(source, nullptr);
        const video::VideoInfo info = source->info();
        EXPECT_DOUBLE_EQ(info.frameRate, c.fps);
        EXPECT_EQ(info.width, c.size.width);
        EXPECT_EQ(info.height, c.size.height);
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_DOUBLE_EQ(static_cast<double>(info.frameRateNum) / info.frameRateDen, c.fps);

        // The codec is lossless: every frame decodes to the pixels written.
        cv::Mat frame;
        for (int t = 0; t < c.frames; ++t) {
            ASSERT_TRUE(source->read(frame)) << "frame " << t;
            EXPECT_EQ(cv::norm(frame, frames[t], cv::NORM_INF), 0.0) << "frame " << t;
        }
        EXPECT_FALSE(source->read(frame));

        // Unconverted frames convert to the same pixels and keep them while
        // the reader moves on.
        source->seek(0);
        std::vector<video::DecodedFrame> decoded(c.frames);
        for (int t = 0; t < c.frames; ++t) ASSERT_TRUE(source->readDecoded(decoded[t])) << "frame " << t;
        EXPECT_FALSE(source->readDecoded(decoded[0]));
        EXPECT_TRUE(decoded[0].empty());
        for (int t = 1; t < c.frames; ++t) {
            decoded[t].toBgr(frame);
            EXPECT_EQ(cv::norm(frame, frames[t], cv::NORM_INF), 0.0) << "frame " << t;
            EXPECT_GE(decoded[t].bytes(), static_cast<std::size_t>(c.size.area()));
        }

        expectSeeksMatchSequentialReading(path);
    }
}

// Every clip of the shared footage, where it is present.
class MediaClip : public testing::TestWithParam<const char*> {};

TEST_P(MediaClip, SeeksDeliverTheFramesOfSequentialReading) {
    const std::string dir = fixtures::mediaDir();
    if (dir.empty()) GTEST_SKIP() << "shared footage not present";
    const std::string path = dir + "/" + GetParam();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not present";
    expectSeeksMatchSequentialReading(path);
}

INSTANTIATE_TEST_SUITE_P(
    SharedFootage, MediaClip,
    testing::Values("testvideo.mp4", "trailer-clip.mp4", "fades.mp4", "dev01_cuts_fades.mp4",
                    "dev02_wipes_dissolves.mp4", "dev03_short_shots.mp4",
                    "raw/issue-195-aspect-ratio.mp4", "raw/issue-236-split-copy.mkv"),
    [](const testing::TestParamInfo<const char*>& info) {
        std::string name = std::filesystem::path(info.param).stem().string();
        std::replace_if(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
        return name;
    });

}  // namespace

// Inputs the reader's fuzzer (fuzz/fuzz_video_reader.cpp) once failed on,
// kept in fuzz/video_regressions: each is read to its end as the pass reads
// it, and every frame delivered comes at the size the reader reports.
TEST(FuzzFindings, FramesComeAtTheReportedSize) {
    const std::filesystem::path folder =
        std::filesystem::path(SHOTSCENE_SOURCE_DIR) / "fuzz" / "video_regressions";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++inputs;
        std::unique_ptr<video::FrameSource> source = video::openVideo(entry.path().string());
        if (!source) continue;
        const video::VideoInfo info = source->info();
        const cv::Size reported(static_cast<int>(info.width), static_cast<int>(info.height));
        int delivered = 0;
        video::readAllFrames(*source, [&](long long index, const cv::Mat& frame) {
            if (frame.empty()) return;
            ++delivered;
            EXPECT_EQ(frame.size(), reported) << "frame " << index;
            EXPECT_EQ(frame.type(), CV_8UC3) << "frame " << index;
        });
        EXPECT_GT(delivered, 0);
    }
    EXPECT_GT(inputs, 0);
}
