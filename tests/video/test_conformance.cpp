// The containers and codecs archives and broadcasters hold, each made by
// ffmpeg here: every frame ffmpeg decodes, with ffmpeg's own pixels, at any
// position and any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"
#include "video/frame_source.hpp"
#include "video/sequential_reader.hpp"

namespace {

// Fetches spread over the stream, in random order.
constexpr int kScatteredFetches = 30;

struct Cell {
    const char* name;
    const char* encoder;  // what ffmpeg needs to make the file
    const char* file;
    const char* size;
    int seconds;
    std::vector<std::string> encode;
    // False where ffmpeg's converter takes the colour matrix the stream
    // names (DNxHD's BT.709) and OpenCV's reader, like ours, does not: the
    // frames are then held to OpenCV's pixels only.
    bool ffmpegConvertsAlike = true;
    // ffmpeg arguments after the first encoding that make the final file
    // from it ("IN" stands for the first file); empty: none.
    std::vector<std::string> remux = {};
};

const std::vector<std::string> kGop12 = {"-g", "12"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Cell kCells[] = {
    {"AviXvidBframes", "mpeg4", "xvid.avi", "176x144", 3,
     {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "4", "-g", "12"}},
    {"AviMsMpeg4", "msmpeg4", "divx3.avi", "176x144", 3, {"-c:v", "msmpeg4", "-vtag", "DIV3", "-q:v", "4", "-g", "12"}},
    {"AviMjpeg", "mjpeg", "mjpeg.avi", "176x144", 2, {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"}},
    {"MovProres", "prores_ks", "prores.mov", "176x144", 2, {"-c:v", "prores_ks", "-profile:v", "0"}},
    {"MovDnxhr", "dnxhd", "dnxhr.mov", "256x144", 2,
     {"-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}, false},
    {"MxfMpeg2", "mpeg2video", "mpeg2.mxf", "720x576", 2,
     {"-c:v", "mpeg2video", "-b:v", "2M", "-bf", "2", "-g", "12", "-pix_fmt", "yuv420p"}},
    {"MxfDnxhd", "dnxhd", "dnxhd.mxf", "1280x720", 1,
     {"-c:v", "dnxhd", "-b:v", "90M", "-pix_fmt", "yuv422p", "-r", "50"}, false},
    {"MpegPsInterlaced", "mpeg2video", "interlaced.mpg", "720x576", 2,
     {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-b:v", "2M", "-bf", "2", "-g", "12", "-f", "vob"}},
    {"MpegTsInterlaced", "mpeg2video", "interlaced.ts", "720x576", 2,
     {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-b:v", "2M", "-bf", "2", "-g", "12"}},
    {"Dv", "dvvideo", "pal.dv", "720x576", 1, {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}},
    {"Flv", "flv", "sorenson.flv", "176x144", 3, {"-c:v", "flv", "-q:v", "4", "-g", "12"}},
    {"AsfWmv", "wmv2", "wmv8.wmv", "176x144", 3, {"-c:v", "wmv2", "-q:v", "4", "-g", "12"}},
    {"OggTheora", "libtheora", "theora.ogv", "176x144", 3, {"-c:v", "libtheora", "-q:v", "6", "-g", "12"}},
    {"WebmVp8", "libvpx", "vp8.webm", "176x144", 3, {"-c:v", "libvpx", "-b:v", "300k", "-g", "12", "-auto-alt-ref", "1"}},
    {"WebmVp9", "libvpx-vp9", "vp9.webm", "176x144", 3,
     {"-c:v", "libvpx-vp9", "-b:v", "300k", "-g", "12", "-deadline", "realtime", "-cpu-used", "8"}},
    {"WebmAv1", "libaom-av1", "av1.webm", "176x144", 2,
     {"-c:v", "libaom-av1", "-cpu-used", "8", "-usage", "realtime", "-b:v", "200k", "-g", "12"}},
    {"MkvHevc10bit", "libx265", "hevc10.mkv", "176x144", 3,
     {"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "keyint=12:bframes=3:log-level=error"}},
    {"Mp4EditList", "libx264", "editlist.mp4", "176x144", 4,
     with(inputs::kH264, kGop12), true, {"-ss", "1.3", "-t", "2", "-i", "IN", "-c", "copy"}},
};

void PrintTo(const Cell& cell, std::ostream* out) { *out << cell.file; }

// The encoders this ffmpeg has.
const std::string& encoders() {
    static const std::string list =
        fixtures::runProcess(inputs::kFfmpeg, {inputs::kFfmpeg, "-hide_banner", "-encoders"}).out;
    return list;
}

std::uint64_t frameHash(const cv::Mat& frame) {
    if (frame.empty()) return 0;
    std::uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < frame.rows; ++y) {
        const unsigned char* row = frame.ptr(y);
        for (std::size_t x = 0; x < frame.cols * frame.elemSize(); ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

// Every frame ffmpeg decodes from the main video stream, as BGR, one after
// the other as it delivers them.
std::vector<std::uint64_t> ffmpegFrames(const std::string& path, int width, int height) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        inputs::kFfmpeg, {inputs::kFfmpeg, "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    std::vector<std::uint64_t> hashes;
    const std::size_t frameBytes = std::size_t(width) * height * 3;
    if (r.status != 0 || frameBytes == 0) return hashes;
    for (std::size_t at = 0; at + frameBytes <= r.out.size(); at += frameBytes)
        hashes.push_back(frameHash(cv::Mat(height, width, CV_8UC3, const_cast<char*>(r.out.data() + at))));
    return hashes;
}

std::vector<std::uint64_t> openCvFrames(const std::string& path) {
    std::vector<std::uint64_t> hashes;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    while (capture.read(frame)) hashes.push_back(frameHash(frame));
    return hashes;
}

std::vector<std::uint64_t> readerFrames(const std::string& path, int decoderThreads,
                                        std::shared_ptr<const video::FrameIndex>* index = nullptr) {
    video::ReaderOptions options;
    options.decoderThreads = decoderThreads;
    std::unique_ptr<video::FrameSource> source = video::openVideo(path, options);
    std::vector<std::uint64_t> hashes;
    if (!source) return hashes;
    video::readAllFrames(*source, [&](long long, const cv::Mat& frame) { hashes.push_back(frameHash(frame)); });
    if (index != nullptr) *index = source->frameIndex();
    return hashes;
}

// The tool's status and four files; threads "" for its default.
std::vector<std::string> toolLists(const std::string& video, const std::string& threads) {
    const std::string tool = SHOTSCENE_BINARY;
    std::vector<std::string> argv = {tool, "--quiet"};
    if (!threads.empty()) argv.insert(argv.end(), {"--threads", threads});
    argv.push_back(video);
    const fixtures::ProcessResult r = fixtures::runProcess(tool, argv);
    std::vector<std::string> files = {std::to_string(r.status)};
    const std::string base = video.substr(0, video.rfind('.'));
    for (const char* suffix : {"_shots.txt", "_shots.srt", "_scenes.txt", "_scenes.srt"})
        files.push_back(fixtures::readFile(base + suffix));
    return files;
}

class Conformance : public testing::TestWithParam<Cell> {};

TEST_P(Conformance, EveryFrameAsFfmpegDecodesIt) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const Cell& cell = GetParam();
    if (encoders().find(std::string(" ") + cell.encoder + " ") == std::string::npos)
        GTEST_SKIP() << "this ffmpeg has no " << cell.encoder << " encoder to make " << cell.file;
    fixtures::TempDir dir;
    const std::string path = dir.file(cell.file);
    const std::string first = cell.remux.empty() ? path : dir.file(std::string("first-") + cell.file);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("testsrc2=s=") + cell.size + ":r=25:d=" + std::to_string(cell.seconds)};
    args.insert(args.end(), cell.encode.begin(), cell.encode.end());
    args.push_back(first);
    ASSERT_TRUE(inputs::ffmpeg(args)) << "ffmpeg could not make " << cell.file;
    if (!cell.remux.empty()) {
        std::vector<std::string> remux = cell.remux;
        for (std::string& a : remux)
            if (a == "IN") a = first;
        remux.push_back(path);
        ASSERT_TRUE(inputs::ffmpeg(remux));
    }

    const int frames = inputs::decodedFrames(path);
    ASSERT_GT(frames, 0);
    std::shared_ptr<const video::FrameIndex> index;
    const std::vector<std::uint64_t> sequential = readerFrames(path, 0, &index);
    // Every frame ffmpeg decodes, none failed.
    ASSERT_EQ(static_cast<int>(sequential.size()), frames);
    EXPECT_EQ(std::count(sequential.begin(), sequential.end(), 0u), 0);
    // With the decoder on one thread, the same frames.
    EXPECT_EQ(readerFrames(path, 1), sequential);

    // The same pixels as ffmpeg's own decode and OpenCV's reader.
    std::unique_ptr<video::FrameSource> source = video::openVideo(path);
    ASSERT_NE(source, nullptr);
    const int width = static_cast<int>(source->info().width);
    const int height = static_cast<int>(source->info().height);
    if (cell.ffmpegConvertsAlike) {
        EXPECT_EQ(ffmpegFrames(path, width, height), sequential) << "ffmpeg's decode";
    }
    EXPECT_EQ(openCvFrames(path), sequential) << "OpenCV's reader";

    // Scattered fetches, in a reader given the pass's index, are the frames
    // of sequential reading.
    video::ReaderOptions withIndex;
    withIndex.frameIndex = index;
    std::unique_ptr<video::FrameSource> fetcher = video::openVideo(path, withIndex);
    ASSERT_NE(fetcher, nullptr);
    std::mt19937 random(static_cast<unsigned>(frames));
    std::uniform_int_distribution<long long> anywhere(0, frames - 1);
    cv::Mat frame;
    for (int i = 0; i < kScatteredFetches; ++i) {
        const long long p = anywhere(random);
        fetcher->seek(p);
        ASSERT_TRUE(fetcher->read(frame)) << "frame " << p;
        EXPECT_EQ(frameHash(frame), sequential[static_cast<std::size_t>(p)]) << "frame " << p;
    }

    // The tool's lists, the same at one thread and by default.
    const std::vector<std::string> single = toolLists(path, "1");
    EXPECT_EQ(single.front(), "0");
    EXPECT_EQ(toolLists(path, ""), single);
}

// What the tool makes of the reader's findings: every frame, a warning only
// where one is due, a refusal that says why.
TEST(ReaderFindings, TheToolSaysWhatTheReaderFound) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string d = dir.path();
    struct Case {
        const char* name;
        std::function<std::string()> make;
        int status;
        const char* says;  // on standard error; "" for nothing at all
        int shots = 0;     // the shots the lists hold; 0 for any number
    };
    const Case cases[] = {
        {"XviD AVI", [&] { return inputs::xvidAvi(d); }, 0, ""},
        {"times running backwards", [&] { return inputs::backwardTimes(d, "mkv"); }, 0,
         "its timestamps run backwards or repeat and cannot be used"},
        // One take whose times are the decode times of its B-frames: one shot.
        {"times in decoding order",
         [&] {
             std::string intact;
             return inputs::decodeOrderTimes(d, "mkv", intact);
         },
         0, "the frames' times are estimated from the frame rate", 1},
        {"TS joined with a jump", [&] { return inputs::joinedWithJump(d); }, 0, ""},
        {"playlist named .mp4",
         [&] {
             const std::string video = inputs::constantRate(d);
             const std::string path = d + "/playlist.mp4";
             return fixtures::writeFile(path, "#EXTM3U\n#EXT-X-TARGETDURATION:7\n#EXTINF:6.4,\n" + video + "\n#EXT-X-ENDLIST\n") ? path : "";
         },
         1, "is a list of other files"},
        {"picture too large", [&] { return inputs::pngHeader(d + "/large.png", 16000, 16000); }, 1,
         "has pictures of 16000x16000"},
    };
    const std::string tool = SHOTSCENE_BINARY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = c.make();
        ASSERT_FALSE(video.empty());
        const fixtures::ProcessResult r = fixtures::runProcess(tool, {tool, "--quiet", video});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.says == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        if (c.status != 0) continue;
        // The last shot ends at the last frame ffmpeg decodes.
        const std::string shots = fixtures::readFile(video.substr(0, video.rfind('.')) + "_shots.txt");
        const std::size_t lastLine = shots.rfind('\n', shots.size() - 2);
        int first = 0;
        int last = 0;
        ASSERT_EQ(std::sscanf(shots.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), "%d %d", &first, &last), 2);
        EXPECT_EQ(last, inputs::decodedFrames(video));
        if (c.shots > 0) {
            EXPECT_EQ(std::count(shots.begin(), shots.end(), '\n'), c.shots) << shots;
        }
    }
}

// XviD in AVI, most of whose packets carry no time, gives the lists of a
// lossless copy of the same pictures.
TEST(ReaderFindings, XvidListsAreThoseOfALosslessCopy) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string xvid = inputs::xvidAvi(dir.path());
    ASSERT_FALSE(xvid.empty());
    const std::string copy = dir.file("lossless.mkv");
    ASSERT_TRUE(inputs::ffmpeg({"-i", xvid, "-c:v", "ffv1", "-fps_mode", "passthrough", copy}));
    const std::vector<std::string> lists = toolLists(xvid, "");
    EXPECT_EQ(lists.front(), "0");
    EXPECT_EQ(toolLists(copy, ""), lists);
}

INSTANTIATE_TEST_SUITE_P(Matrix, Conformance, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<Cell>& info) { return std::string(info.param.name); });

// Rows a multiple of 32 bytes long, 200 rows coded as 208: converted
// straight into the frame's memory with the coded rows below the picture.
const Cell kCodedRowsBelow[] = {
    {"Mp4CodedRowsBelow", "libx264", "coded-rows.mp4", "352x200", 2, with(inputs::kH264, kGop12)},
};

INSTANTIATE_TEST_SUITE_P(CodedRows, Conformance, testing::ValuesIn(kCodedRowsBelow),
                         [](const testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
