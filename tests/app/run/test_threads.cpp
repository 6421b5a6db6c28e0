// The results do not depend on the number of threads: one thread keeps the
// strictly sequential order of work, many spread it over workers and take
// the keyframe histograms during the single pass.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "shots/segment_shots.hpp"
#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"

namespace {

const std::string kTool = SHOTSCENE_BINARY;
const char* const kSuffixes[] = {"_shots.txt", "_shots.srt", "_scenes.txt", "_scenes.srt"};

// Runs the tool on `video` with the given thread count and returns the four
// outputs, moved aside so that the next run starts afresh.
std::vector<std::string> outputs(const std::string& video, const std::string& base, int threads) {
    const fixtures::ProcessResult r =
        fixtures::runProcess(kTool, {kTool, "--threads", std::to_string(threads), video});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Shot segmentation analysis...\nScene segmentation analysis...\nCompleted!\n");
    std::vector<std::string> files;
    for (const char* suffix : kSuffixes) {
        files.push_back(fixtures::readFile(base + suffix));
        std::filesystem::remove(base + suffix);
    }
    return files;
}

void expectSameForAnyThreadCount(const std::string& video, const std::string& base,
                                 std::initializer_list<int> threadCounts) {
    const std::vector<std::string> one = outputs(video, base, 1);
    ASSERT_FALSE(one[0].empty());
    for (int threads : threadCounts) {
        const std::vector<std::string> many = outputs(video, base, threads);
        for (std::size_t f = 0; f < one.size(); ++f)
            EXPECT_EQ(one[f], many[f]) << kSuffixes[f] << " with " << threads << " threads";
    }
}

TEST(Threads, FixtureOutputsAreByteIdentical) {
    fixtures::TempDir dir;
    const std::string video = dir.file("mixed.avi");
    ASSERT_TRUE(fixtures::writeMixedClip(video));
    expectSameForAnyThreadCount(video, dir.file("mixed"), {2, 7});
}

TEST(Threads, MediaOutputsAreByteIdentical) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    // Clips with gradual candidates that reach the end-frame check.
    for (const char* clip : {"dev01_cuts_fades", "dev02_wipes_dissolves"}) {
        SCOPED_TRACE(clip);
        const std::string video = dir.file(std::string(clip) + ".mp4");
        std::filesystem::create_symlink(media + "/" + clip + ".mp4", video);
        expectSameForAnyThreadCount(video, dir.file(clip), {4});
    }
}

// With workers, the end frames the gradual candidates ask for are learnt and
// described during the pass: none is decoded again afterwards, and the
// decisions are those of the sequential order, which reads them from the
// video.
TEST(Threads, EndFramesAreDescribedDuringThePass) {
    fixtures::TempDir dir;
    fixtures::ClipLayout clip;
    clip.size = cv::Size(640, 360);
    clip.shots = {{40, 0}, {40, 3}, {40, 1}, {40, 4}};
    clip.joins = {{fixtures::Transition::Fade, 20},
                  {fixtures::Transition::Fade, 30},
                  {fixtures::Transition::Dissolve, 20}};
    const std::string video = dir.file("fades.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    auto run = [&](int threads) {
        shots::ShotOptions options;
        options.threads = threads;
        std::ostringstream console;
        return shots::segmentShots(video, options, console);
    };
    const shots::ShotRun one = run(1);
    ASSERT_EQ(one.status, shots::kShotsFound);
    for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        const shots::ShotRun many = run(threads);
        ASSERT_EQ(many.status, shots::kShotsFound);
        EXPECT_GT(many.diagnostics.endFramePairsInPass, 0);
        EXPECT_EQ(many.diagnostics.endFramesFetched, 0);
        ASSERT_EQ(many.shots.size(), one.shots.size());
        for (std::size_t i = 0; i < one.shots.size(); ++i) {
            EXPECT_EQ(many.shots[i].first, one.shots[i].first);
            EXPECT_EQ(many.shots[i].last, one.shots[i].last);
        }
        ASSERT_EQ(many.profile.size(), one.profile.size());
        for (std::size_t k = 0; k < one.profile.size(); ++k) {
            EXPECT_EQ(many.profile[k].gradualScore, one.profile[k].gradualScore) << k;
            EXPECT_EQ(many.profile[k].gradualStart, one.profile[k].gradualStart) << k;
            EXPECT_EQ(many.profile[k].gradualEnd, one.profile[k].gradualEnd) << k;
        }
    }
}

// However the threads are shared, a damaged stream gives the lists of one
// thread: a decoder with threads of its own (on several pictures at once)
// that met a frame it could not decode has the video read once more on
// slices only; the reading thread decoding alone needs no second reading.
TEST(Threads, DamagedStreamGivesTheSameShotsHoweverTheDecoderIsShared) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    std::string intact;
    const std::string video = inputs::damagedPair(dir.path(), intact);
    ASSERT_FALSE(video.empty());
    auto run = [&](int threads, int decoderThreads) {
        shots::ShotOptions options;
        options.threads = threads;
        options.decoderThreads = decoderThreads;
        std::ostringstream console;
        return shots::segmentShots(video, options, console);
    };
    const shots::ShotRun one = run(1, 0);
    ASSERT_EQ(one.status, shots::kShotsFound);
    ASSERT_GT(one.undecodableFrames, 0);
    const struct {
        int threads, decoderThreads, passesAgain;
    } cases[] = {{4, 1, 0}, {4, 2, 1}, {8, 3, 1}, {8, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, decoder " << c.decoderThreads);
        const shots::ShotRun many = run(c.threads, c.decoderThreads);
        ASSERT_EQ(many.status, shots::kShotsFound);
        if (c.passesAgain >= 0) {
            EXPECT_EQ(many.diagnostics.passesAgain, c.passesAgain);
        }
        EXPECT_EQ(many.undecodableFrames, one.undecodableFrames);
        ASSERT_EQ(many.shots.size(), one.shots.size());
        for (std::size_t i = 0; i < one.shots.size(); ++i) {
            EXPECT_EQ(many.shots[i].first, one.shots[i].first);
            EXPECT_EQ(many.shots[i].last, one.shots[i].last);
        }
    }
}

// The threads of this process, from the kernel's own list.
int threadsNow() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// One thread means one: no decoder threads, no workers, no end-frame thread
// beside the calling thread while the video is read (the library's own pool
// left without threads, as the tool's entry point leaves it).
TEST(Threads, OneThreadRunsOnTheCallingThreadAlone) {
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc";
    const int libraryThreads = cv::getNumThreads();
    cv::setNumThreads(1);
    fixtures::TempDir dir;
    fixtures::ClipLayout clip;
    clip.size = cv::Size(640, 360);
    clip.shots = {{30, 0}, {30, 3}};
    clip.joins = {{fixtures::Transition::Fade, 20}};
    const std::string video = dir.file("fade.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    const int before = threadsNow();
    int most = 0;
    shots::ShotOptions options;
    options.threads = 1;
    options.perFrame = [&](long long, const cv::Mat&) { most = std::max(most, threadsNow()); };
    std::ostringstream console;
    const shots::ShotRun run = shots::segmentShots(video, options, console);
    cv::setNumThreads(libraryThreads);
    ASSERT_EQ(run.status, shots::kShotsFound);
    EXPECT_GT(run.diagnostics.endFramePairsInPass, 0);
    EXPECT_EQ(most, before);
}

// The pass's threads, the end-frame thread among them, use the library's
// parallel loops while the run goes on: nothing may change the library's
// thread pool under them (a pool changed as the pass returned, while the
// end-frame thread was still scaling, once crashed about one run in 40).
TEST(Threads, ManyRunsInOneProcessLeaveTheLibraryPoolAlone) {
    constexpr int kLibraryThreads = 3;
    cv::setNumThreads(kLibraryThreads);
    fixtures::TempDir dir;
    fixtures::ClipLayout clip;
    clip.size = cv::Size(640, 360);
    clip.shots = {{12, 0}, {12, 3}, {12, 1}};
    clip.joins = {{fixtures::Transition::Fade, 10}, {fixtures::Transition::Dissolve, 10}};
    const std::string video = dir.file("short.avi");
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    constexpr int kRuns = 20;
    std::string first;
    std::atomic<int> poolChanged{0};
    for (int run = 0; run < kRuns; ++run) {
        shots::ShotOptions options;
        options.threads = 6;
        options.perFrame = [&](long long, const cv::Mat&) {
            if (cv::getNumThreads() != kLibraryThreads) ++poolChanged;
        };
        std::ostringstream console;
        const shots::ShotRun result = shots::segmentShots(video, options, console);
        ASSERT_EQ(result.status, shots::kShotsFound) << run;
        std::string list;
        for (const shots::ShotRecord& s : result.shots)
            list += std::to_string(s.first) + " " + std::to_string(s.last) + "\n";
        if (first.empty()) first = list;
        ASSERT_EQ(list, first) << run;
        ASSERT_EQ(cv::getNumThreads(), kLibraryThreads) << run;
    }
    EXPECT_EQ(poolChanged.load(), 0);
}

}  // namespace
