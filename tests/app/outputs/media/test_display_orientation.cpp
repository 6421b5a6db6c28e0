// Pictures for people, the keyframe stills and the report's thumbnails,
// show a frame as ffmpeg and players do, rotation tag applied, whatever
// orientation the analysis reads frames in: each is compared with ffmpeg's
// own decode of its frame (`-vf select=eq(n\,K-1)`, autorotated).
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/ffmpeg_inputs.hpp"
#include "support/fixtures.hpp"
#include "tests/app/analysis_runs.hpp"

namespace {

// Frame `frame` (from 1) as ffmpeg decodes and shows it.
cv::Mat ffmpegFrame(const std::string& video, int frame, const std::string& png) {
    if (!inputs::ffmpeg({"-i", video, "-vf", "select=eq(n\\," + std::to_string(frame - 1) + ")",
                         "-frames:v", "1", png}))
        return {};
    return cv::imread(png, cv::IMREAD_COLOR);
}

// Mean absolute difference per channel value; huge for pictures of
// different sizes.
double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size()) return 1e9;
    const cv::Scalar d = cv::mean(cv::abs(a - b));
    return (d[0] + d[1] + d[2]) / 3.0;
}

std::vector<unsigned char> base64Decoded(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const std::size_t at = alphabet.find(c);
        if (at == std::string::npos) break;  // '=' padding
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>((value >> bits) & 0xff));
        }
    }
    return bytes;
}

// A still or thumbnail against ffmpeg's frame: it is that picture (close,
// allowing for JPEG; a scaled picture is compared at a quarter of the
// frame's size or half the picture's, where scaling leaves no trace), and the picture turned
// round is not.
void expectShownAsFfmpegShowsIt(const cv::Mat& stored, const cv::Mat& frame, double tolerance) {
    ASSERT_FALSE(stored.empty());
    ASSERT_FALSE(frame.empty());
    cv::Mat picture = stored, scaled = frame;
    if (stored.size() != frame.size()) {
        // Both the same shape, as displayed.
        ASSERT_NEAR(double(stored.cols) / stored.rows, double(frame.cols) / frame.rows, 0.05);
        // A quarter of the frame, or half the picture when that is smaller
        // (a small thumbnail is not compared at more detail than it holds).
        const int coarseFactor = std::max(4, (2 * frame.cols + stored.cols - 1) / stored.cols);
        const cv::Size coarse(frame.cols / coarseFactor, frame.rows / coarseFactor);
        cv::resize(stored, picture, coarse, 0, 0, cv::INTER_AREA);
        cv::resize(frame, scaled, coarse, 0, 0, cv::INTER_AREA);
    }
    ASSERT_EQ(picture.size(), scaled.size());
    const double d = meanDifference(picture, scaled);
    EXPECT_LT(d, tolerance);
    cv::Mat turned;
    cv::rotate(scaled, turned, cv::ROTATE_180);
    EXPECT_GT(meanDifference(picture, turned), 2.0 * d + tolerance) << "orientation not told apart";
}

void expectPicturesInDisplayOrientation(const std::string& video, const std::string& dir) {
    SCOPED_TRACE(video);
    const std::string stills = dir + "/stills";
    const fixtures::ProcessResult r = runs::analyse(
        video, {"--quiet", "--report", "--save-images=" + stills, "--image-format", "png", "-o", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stills: lossless, at full size.
    int checked = 0;
    for (const auto& e : std::filesystem::directory_iterator(stills)) {
        const std::string name = e.path().filename().string();
        const int frame = std::stoi(name.substr(name.size() - 10, 6));  // "-000431.png"
        SCOPED_TRACE(name);
        constexpr double kDecodeTolerance = 2.0;
        expectShownAsFfmpegShowsIt(cv::imread(e.path().string(), cv::IMREAD_COLOR),
                                   ffmpegFrame(video, frame, dir + "/frame.png"), kDecodeTolerance);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    // Thumbnails: each shot's middle keyframe, a JPEG scaled down.
    const std::string html = fixtures::readFile(dir + "/" + std::filesystem::path(video).stem().string() +
                                                "_report.html");
    // <img ... src="data:image/jpeg;base64,DATA" ... alt="Shot N, frame K">
    const std::string src = "src=\"data:image/jpeg;base64,";
    checked = 0;
    for (std::size_t at = html.find(src); at != std::string::npos; at = html.find(src, at + 1)) {
        const std::size_t data = at + src.size();
        const std::size_t end = html.find('"', data);
        const std::size_t alt = html.find("alt=\"", end);
        const std::size_t close = html.find('>', end);
        ASSERT_NE(alt, std::string::npos);
        const std::string label = html.substr(alt + 5, html.find('"', alt + 5) - alt - 5);
        if (alt > close || label.rfind("Shot ", 0) != 0) continue;  // a scene's keyframe
        const int frame = std::stoi(label.substr(label.find("frame ") + 6));
        SCOPED_TRACE("thumbnail of frame " + std::to_string(frame));
        // 96 pixels wide, encoded at the size shown: the JPEG's blocks are a
        // larger part of the picture than in a still; the picture turned
        // round still differs by far more.
        constexpr double kJpegTolerance = 10.0;
        expectShownAsFfmpegShowsIt(cv::imdecode(base64Decoded(html.substr(data, end - data)), cv::IMREAD_COLOR),
                                   ffmpegFrame(video, frame, dir + "/frame.png"), kJpegTolerance);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(DisplayOrientation, StillsAndThumbnailsAsFfmpegShowsEachRotation) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    // A landscape picture that is not symmetric, two cuts apart.
    const std::string plain = dir.file("plain.mp4");
    ASSERT_TRUE(inputs::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=192x108:r=25:d=2", "-f", "lavfi", "-i",
                                "smptebars=s=192x108:r=25:d=2", "-filter_complex", "[0][1]concat=n=2:v=1[v]",
                                "-map", "[v]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                "yuv420p", plain}));
    for (const char* rotation : {"0", "90", "180", "270"}) {
        const std::string video = dir.file(std::string("turned") + rotation + ".mp4");
        ASSERT_TRUE(inputs::ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0",
                                    std::string("rotate=") + rotation, video}));
        const std::string out = dir.file(std::string("out") + rotation);
        std::filesystem::create_directories(out);
        expectPicturesInDisplayOrientation(video, out);
    }
}

// The footage's trailer carries a quarter-turn tag.
TEST(DisplayOrientation, TrailerStillsAndThumbnailsAsFfmpegShowsThem) {
    if (!inputs::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    fixtures::TempDir dir;
    const std::string link = dir.file("trailer-clip.mp4");
    std::filesystem::create_symlink(media + "/trailer-clip.mp4", link);
    expectPicturesInDisplayOrientation(link, dir.path());
}

}  // namespace
