// The reader on inputs made with ffmpeg: variable frame rates, timestamps
// that start late or jump, edit lists, extra streams, damaged data and
// pictures that change size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <functional>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"
#include "video/frame_source.hpp"
#include "video/open_problem.hpp"
#include "video/sequential_reader.hpp"

namespace {

std::uint64_t frameHash(const cv::Mat& frame) {
    if (frame.empty()) return 0;
    std::uint64_t h = 14695981039346656037ull ^ static_cast<std::uint64_t>(frame.cols) << 32 ^
                      static_cast<std::uint64_t>(frame.rows);
    for (int y = 0; y < frame.rows; ++y) {
        const unsigned char* row = frame.ptr(y);
        for (std::size_t x = 0; x < frame.cols * frame.elemSize(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// Hashes of every frame sequential reading delivers (0 for one that failed).
std::vector<std::uint64_t> readAll(video::FrameSource& source) {
    std::vector<std::uint64_t> hashes;
    video::readAllFrames(source, [&](long long, const cv::Mat& frame) { hashes.push_back(frameHash(frame)); });
    return hashes;
}

// Seeks that cross key frames in both directions, jump far back, land just
// before and after key frames, and read on.
std::vector<long long> seekPlan(long long n) {
    std::vector<long long> plan = {n - 1, 0, n / 2, 23, 24, 25, n - 2, 1, 3 * n / 4, 47, 48, 5, n / 3};
    std::vector<long long> kept;
    for (long long p : plan)
        if (p >= 0 && p < n) kept.push_back(p);
    return kept;
}

// Every fetched frame is the one sequential reading gave at that number, in
// the reader that read the stream and in a new one given its index.
void expectExactPositions(const std::string& path, video::FrameSource& source,
                          const std::vector<std::uint64_t>& hashes) {
    const long long n = static_cast<long long>(hashes.size());
    video::ReaderOptions withIndex;
    withIndex.frameIndex = source.frameIndex();
    ASSERT_NE(withIndex.frameIndex, nullptr);
    EXPECT_TRUE(withIndex.frameIndex->complete);
    std::unique_ptr<video::FrameSource> fresh = video::openVideo(path, withIndex);
    ASSERT_NE(fresh, nullptr);
    for (video::FrameSource* reader : {&source, fresh.get()}) {
        cv::Mat frame;
        for (long long p : seekPlan(n)) {
            reader->seek(p);
            EXPECT_EQ(reader->position(), p);
            for (long long q = p; q < std::min(p + 3, n); ++q) {
                const bool ok = reader->read(frame);
                EXPECT_EQ(ok, hashes[q] != 0) << path << " frame " << q << " after a seek to " << p;
                EXPECT_EQ(frameHash(frame), hashes[q]) << path << " frame " << q << " after a seek to " << p;
            }
        }
    }
}

class FfmpegInputs : public testing::Test {
protected:
    void SetUp() override {
        if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    }
    fixtures::TempDir dir_;
};

TEST_F(FfmpegInputs, PositionsAndTimesAreExact) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
        // Times (seconds after the first frame) of some frames.
        std::vector<std::pair<int, double>> times;
    };
    const Case cases[] = {
        {"constant-rate MP4 with B-frames and open GOPs",
         [](const std::string& d) { return inputs::constantRate(d); },
         {{0, 0.0}, {100, 4.0}}},
        {"variable rate MKV",
         [](const std::string& d) { return inputs::variableRate(d, "mkv"); },
         {{49, 49 / 25.0}, {50, 2.0}, {51, 2.2}, {159, 2.0 + 109 / 5.0}}},
        {"variable rate MP4",
         [](const std::string& d) { return inputs::variableRate(d, "mp4"); },
         {{50, 2.0}, {60, 4.0}}},
        {"MPEG-TS starting at 1.4 s", inputs::offsetTs, {{0, 0.0}, {10, 0.4}}},
        {"MP4 with an edit list", inputs::editList, {{0, 0.0}, {1, 0.04}}},
        {"MKV with a gap in its timestamps", inputs::timestampGap, {{79, 79 / 25.0}, {80, 130 / 25.0}}},
        {"XviD AVI with B-frames, most packets without a time",
         inputs::xvidAvi,
         {{0, 0.0}, {1, 0.04}, {159, 159 / 25.0}}},
        {"TS files joined with a jump forward", inputs::joinedWithJump, {{0, 0.0}, {159, 159 / 25.0}}},
        {"H.264 that may reorder pictures but never does", inputs::reorderUnused, {{0, 0.0}, {100, 4.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir_.path());
        ASSERT_FALSE(path.empty());
        std::unique_ptr<video::FrameSource> source = video::openVideo(path);
        ASSERT_NE(source, nullptr);
        const std::vector<std::uint64_t> hashes = readAll(*source);
        // The frames ffmpeg decodes, all of them.
        const int frames = inputs::decodedFrames(path);
        ASSERT_GT(frames, 0);
        ASSERT_EQ(static_cast<int>(hashes.size()), frames);
        EXPECT_EQ(std::count(hashes.begin(), hashes.end(), 0u), 0);
        // A complete file is not taken for a truncated one.
        EXPECT_FALSE(source->notes().endedEarly) << source->notes().lastFrameEnd << " of "
                                                 << source->notes().expectedEnd;
        for (const auto& [frame, seconds] : c.times)
            EXPECT_NEAR(source->frameTime(frame), seconds, 1e-3) << "frame " << frame;
        for (int i = 1; i < frames; ++i) ASSERT_GT(source->frameTime(i), source->frameTime(i - 1));
        expectExactPositions(path, *source, hashes);
    }
}

// Times that run backwards, or that are the decode times of reordered
// pictures: every frame the decoder delivers, in its order, timed by the
// rate, and fetched exactly; by timestamp where each time names one frame.
TEST_F(FfmpegInputs, UnusableTimesGiveEveryFrame) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&, std::string&)> make;
        bool decodeOrder;  // else times running backwards
        int frames;
    };
    const auto backward = [](const char* ext) {
        return [ext](const std::string& d, std::string& source) {
            source.clear();
            return inputs::backwardTimes(d, ext);
        };
    };
    const auto decodeOrder = [](const char* ext) {
        return [ext](const std::string& d, std::string& source) {
            return inputs::decodeOrderTimes(d, ext, source);
        };
    };
    const Case cases[] = {
        {"MKV, times running backwards", backward("mkv"), false, 100},
        {"TS, times running backwards", backward("ts"), false, 100},
        {"MKV, decode times of B-frames", decodeOrder("mkv"), true, 100},
        {"TS, decode times of B-frames", decodeOrder("ts"), true, 100},
        {"MP4, decode times of B-frames", decodeOrder("mp4"), true, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string intact;
        const std::string path = c.make(dir_.path(), intact);
        ASSERT_FALSE(path.empty());
        std::unique_ptr<video::FrameSource> source = video::openVideo(path);
        ASSERT_NE(source, nullptr);
        const std::vector<std::uint64_t> hashes = readAll(*source);
        const int frames = inputs::decodedFrames(path);
        ASSERT_EQ(frames, c.frames);
        ASSERT_EQ(static_cast<int>(hashes.size()), frames);
        EXPECT_EQ(std::count(hashes.begin(), hashes.end(), 0u), 0);
        const video::StreamNotes notes = source->notes();
        EXPECT_EQ(notes.timesUnusable, !c.decodeOrder);
        EXPECT_EQ(notes.timesInDecodeOrder, c.decodeOrder);
        EXPECT_EQ(notes.picturesLeftOut, 0);
        EXPECT_FALSE(notes.endedEarly);
        EXPECT_NEAR(source->frameTime(50), 2.0, 1e-9);
        EXPECT_EQ(source->frameIndex()->seekableByTime, c.decodeOrder);
        if (!intact.empty()) {
            // The pictures of the stream as encoded, in the order shown (of
            // which MP4's edit list leaves out the first two decoded).
            std::unique_ptr<video::FrameSource> original = video::openVideo(intact);
            ASSERT_NE(original, nullptr);
            const std::vector<std::uint64_t> shown = readAll(*original);
            auto at = shown.begin();
            for (const std::uint64_t h : hashes) at = std::find(at, shown.end(), h);
            EXPECT_NE(at, shown.end()) << "the frames are not those shown, in their order";
        }
        expectExactPositions(path, *source, hashes);
    }
}

// Formats that read other files are refused, whatever the name says; a
// picture's name with a pattern in it names that one file.
TEST_F(FfmpegInputs, OnlyTheNamedFileIsRead) {
    const std::string video = inputs::constantRate(dir_.path());
    ASSERT_FALSE(video.empty());
    ASSERT_EQ(mkdir(dir_.file("lists").c_str(), 0700), 0);
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:7\n#EXTINF:6.4,\n" + video + "\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile '" + video + "'\n";
    const std::string manifest =
        "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" "
        "type=\"static\" "
        "mediaPresentationDuration=\"PT6S\"><Period><AdaptationSet mimeType=\"video/mp4\"><Representation "
        "id=\"1\" bandwidth=\"1000\"><BaseURL>" + video + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    const std::pair<const char*, const std::string*> lists[] = {
        {"lists/playlist.m3u8", &playlist}, {"lists/playlist.mp4", &playlist},
        {"lists/joined.ffconcat", &concat}, {"lists/joined.mp4", &concat},
        {"lists/manifest.mpd", &manifest},  {"lists/manifest.mp4", &manifest}};
    for (const auto& [name, text] : lists) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fixtures::writeFile(dir_.file(name), *text));
        std::string problem;
        EXPECT_EQ(video::openVideo(dir_.file(name), {}, problem), nullptr);
        EXPECT_NE(problem.find("is a list of other files"), std::string::npos) << problem;
    }

    const std::string literal = dir_.file("lit%d.png");
    ASSERT_TRUE(inputs::ffmpeg({"-f", "lavfi", "-i", "color=red:s=64x64", "-frames:v", "1", "-update", "1", literal}));
    for (const char* sibling : {"lit1.png", "lit2.png"})
        ASSERT_TRUE(inputs::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x64", "-frames:v", "1", dir_.file(sibling)}));
    const std::string plain = dir_.file("plain.png");
    ASSERT_TRUE(fixtures::writeFile(plain, fixtures::readFile(literal)));
    std::unique_ptr<video::FrameSource> named = video::openVideo(literal);
    std::unique_ptr<video::FrameSource> same = video::openVideo(plain);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(same, nullptr);
    const std::vector<std::uint64_t> hashes = readAll(*named);
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes, readAll(*same));
}

// Pictures beyond the size limit are refused from their header, before
// anything is decoded, with the size and the limit named.
TEST_F(FfmpegInputs, PicturesTooLargeAreRefusedBySize) {
    for (const auto& [side, text] : {std::pair{16000u, "16000x16000"}, std::pair{16380u, "16380x16380"}}) {
        const std::string path = inputs::pngHeader(dir_.file("large.png"), side, side);
        ASSERT_FALSE(path.empty());
        std::string problem;
        EXPECT_EQ(video::openVideo(path, {}, problem), nullptr);
        EXPECT_NE(problem.find(text), std::string::npos) << problem;
        EXPECT_NE(problem.find("megapixels"), std::string::npos) << problem;
    }
    const std::string jpeg = inputs::jpegHeader(dir_.file("large.jpg"), 16000, 12000);
    ASSERT_FALSE(jpeg.empty());
    std::string problem;
    EXPECT_EQ(video::openVideo(jpeg, {}, problem), nullptr);
    EXPECT_NE(problem.find("16000x12000"), std::string::npos) << problem;
}

TEST_F(FfmpegInputs, TheMainVideoStreamIsRead) {
    const std::string main = inputs::constantRate(dir_.path());
    ASSERT_FALSE(main.empty());
    std::unique_ptr<video::FrameSource> reference = video::openVideo(main);
    ASSERT_NE(reference, nullptr);
    const std::vector<std::uint64_t> expected = readAll(*reference);
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
    };
    const Case cases[] = {
        {"cover picture attached to an MKV", inputs::coverAttached},
        {"one-picture track before the video", inputs::stillFirst},
        {"small preview track before the video", inputs::previewFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir_.path());
        ASSERT_FALSE(path.empty());
        std::unique_ptr<video::FrameSource> source = video::openVideo(path);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->info().width, 160);
        EXPECT_EQ(source->info().height, 120);
        EXPECT_EQ(readAll(*source), expected);
    }
}

// Two full video tracks, the larger first: the larger is read, as ffmpeg's
// command line takes it, although libavformat's own pick
// (av_find_best_stream) prefers the second of these two footage clips.
TEST_F(FfmpegInputs, TheLargerOfTwoVideoTracksIsRead) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    const std::string larger = media + "/trailer-clip.mp4", smaller = media + "/dev03_short_shots.mp4";
    const std::string path = dir_.file("two-tracks.mp4");
    ASSERT_TRUE(inputs::ffmpeg(
        {"-i", larger, "-i", smaller, "-map", "0:v", "-map", "1:v", "-c", "copy", "-shortest", path}));
    std::unique_ptr<video::FrameSource> alone = video::openVideo(larger);
    std::unique_ptr<video::FrameSource> source = video::openVideo(path);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->info().streamIndex, 0);
    EXPECT_EQ(source->info().width, alone->info().width);
    EXPECT_EQ(source->info().height, alone->info().height);
    EXPECT_EQ(readAll(*source).size(), static_cast<std::size_t>(inputs::decodedFrames(path)));
}

// A burst of damage: reading goes on to the demuxer's end, the frames that
// failed keep their numbers, and every frame outside the damaged key frame
// intervals is the intact file's frame at the same number.
TEST_F(FfmpegInputs, DamagedBurstIsReadThrough) {
    std::string intactPath;
    const std::string path = inputs::damagedPair(dir_.path(), intactPath);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<video::FrameSource> intact = video::openVideo(intactPath);
    std::unique_ptr<video::FrameSource> damaged = video::openVideo(path);
    ASSERT_NE(intact, nullptr);
    ASSERT_NE(damaged, nullptr);
    const std::vector<std::uint64_t> good = readAll(*intact);
    const std::vector<std::uint64_t> hashes = readAll(*damaged);
    ASSERT_EQ(static_cast<int>(good.size()), inputs::kDamagedFrames);
    ASSERT_EQ(hashes.size(), good.size());
    const auto firstFailed = std::find(hashes.begin(), hashes.end(), 0u) - hashes.begin();
    const auto lastFailed = hashes.rend() - std::find(hashes.rbegin(), hashes.rend(), 0u) - 1;
    ASSERT_LT(firstFailed, static_cast<long>(hashes.size())) << "the burst damaged no frame";
    // Far more failures in a row than the old rule of 32 allowed.
    EXPECT_GT(lastFailed - firstFailed, 32);
    constexpr int kGop = 48;
    const long damageFrom = firstFailed / kGop * kGop;
    const long damageTo = (lastFailed / kGop + 1) * kGop;
    for (long i = 0; i < static_cast<long>(good.size()); ++i)
        if (i < damageFrom || i >= damageTo + kGop) {
            EXPECT_EQ(hashes[i], good[i]) << "frame " << i;
        }
    EXPECT_FALSE(damaged->notes().endedEarly);

    // Fetching outside the damage gives the same frames again.
    video::ReaderOptions withIndex;
    withIndex.frameIndex = damaged->frameIndex();
    std::unique_ptr<video::FrameSource> again = video::openVideo(path, withIndex);
    ASSERT_NE(again, nullptr);
    cv::Mat frame;
    for (long p : {static_cast<long>(good.size()) - 1, 3L, damageTo + kGop + 5, damageFrom - 2}) {
        again->seek(p);
        ASSERT_TRUE(again->read(frame)) << "frame " << p;
        EXPECT_EQ(frameHash(frame), good[p]) << "frame " << p;
    }
}

// Pictures after a size change come at the first picture's size, scaled
// from the new size, and the change is noted at its frame.
TEST_F(FfmpegInputs, SizeChangeIsScaledToTheFirstSize) {
    int firstPart = 0;
    const std::string path = inputs::sizeChange(dir_.path(), firstPart);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<video::FrameSource> source = video::openVideo(path);
    ASSERT_NE(source, nullptr);
    std::unique_ptr<video::FrameSource> large = video::openVideo(inputs::constantRate(dir_.path(), "240x180"));
    ASSERT_NE(large, nullptr);
    std::vector<cv::Mat> largeFrames;
    video::readAllFrames(*large, [&](long long, const cv::Mat& f) { largeFrames.push_back(f.clone()); });
    int frames = 0;
    video::readAllFrames(*source, [&](long long index, const cv::Mat& f) {
        ++frames;
        ASSERT_FALSE(f.empty()) << "frame " << index;
        ASSERT_EQ(f.size(), cv::Size(160, 120)) << "frame " << index;
        if (index >= firstPart) {
            // The larger clip's own frame, scaled down: alike up to coding noise.
            cv::Mat scaled;
            cv::resize(largeFrames.at(index), scaled, f.size(), 0, 0, cv::INTER_AREA);
            EXPECT_LT(cv::norm(f, scaled, cv::NORM_L1) / f.total() / 3, 8.0) << "frame " << index;
        }
    });
    EXPECT_EQ(frames, inputs::kContentFrames);
    EXPECT_EQ(source->notes().sizeChangedAt, firstPart);
    EXPECT_EQ(source->notes().changedWidth, 240);
    EXPECT_EQ(source->notes().changedHeight, 180);
    // The joined file's timestamps start again at the join; positions stay exact.
    std::unique_ptr<video::FrameSource> again = video::openVideo(path);
    ASSERT_NE(again, nullptr);
    const std::vector<std::uint64_t> hashes = readAll(*again);
    EXPECT_GT(again->frameTime(firstPart), again->frameTime(firstPart - 1));
    expectExactPositions(path, *again, hashes);
}

TEST_F(FfmpegInputs, NoVideoStreamIsSaidSo) {
    const std::string path = inputs::audioOnly(dir_.path());
    ASSERT_FALSE(path.empty());
    std::string problem;
    EXPECT_EQ(video::openVideo(path, {}, problem), nullptr);
    EXPECT_EQ(problem, video::kNoVideoStream);
}

// A name with a colon is a file, never a protocol.
TEST_F(FfmpegInputs, NamesAreLocalFiles) {
    const std::string source = inputs::constantRate(dir_.path());
    ASSERT_FALSE(source.empty());
    const std::string named = dir_.file("take:2.mp4");
    ASSERT_TRUE(fixtures::writeFile(named, fixtures::readFile(source)));
    EXPECT_NE(video::openVideo(named), nullptr);
    std::string problem;
    EXPECT_EQ(video::openVideo("concat:" + source + "|" + source, {}, problem), nullptr);
}

// Decoder threads change nothing in what is delivered.
TEST_F(FfmpegInputs, DecoderThreadsGiveTheSameFrames) {
    const std::string path = inputs::variableRate(dir_.path(), "mkv");
    ASSERT_FALSE(path.empty());
    std::vector<std::uint64_t> first;
    for (int threads : {1, 3, 0}) {
        SCOPED_TRACE(threads);
        video::ReaderOptions options;
        options.decoderThreads = threads;
        std::unique_ptr<video::FrameSource> source = video::openVideo(path, options);
        ASSERT_NE(source, nullptr);
        const std::vector<std::uint64_t> hashes = readAll(*source);
        if (first.empty()) first = hashes;
        EXPECT_EQ(hashes, first);
    }
}

// A decoder on slices only gives a single thread's frames at any thread
// count, also where it conceals damage (one on several pictures at once
// conceals it differently for each count).
TEST_F(FfmpegInputs, SliceDecoderThreadsGiveTheSameFramesOfADamagedStream) {
    std::string intact;
    const std::string path = inputs::damagedPair(dir_.path(), intact);
    ASSERT_FALSE(path.empty());
    std::vector<std::uint64_t> first;
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        video::ReaderOptions options;
        options.decoderThreads = threads;
        options.slicesOnly = true;
        std::unique_ptr<video::FrameSource> source = video::openVideo(path, options);
        ASSERT_NE(source, nullptr);
        const std::vector<std::uint64_t> hashes = readAll(*source);
        if (first.empty()) first = hashes;
        EXPECT_EQ(hashes, first);
    }
}

}  // namespace
