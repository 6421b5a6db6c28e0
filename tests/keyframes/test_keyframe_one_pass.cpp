// The keyframe histograms taken in one pass over the pixels are bit for bit
// those of converting the whole frame to HSV with cv::cvtColor and taking the
// three 48-bin histograms with cv::calcHist, normalised with cv::normalize.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "keyframes/describe_keyframes.hpp"
#include "support/fixtures.hpp"
#include "video/frame_source.hpp"

namespace {

using keyframes::kBins;
using keyframes::KeyframeHsv;

// The histograms the straightforward way.
KeyframeHsv reference(const cv::Mat& bgr) {
    static constexpr float kHue[] = {0.0f, 180.0f};
    static constexpr float kSatVal[] = {0.0f, 255.0f};
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    KeyframeHsv out{};
    for (int c = 0; c < 3; ++c) {
        const int channels[] = {c};
        const int bins[] = {kBins};
        const float* ranges[] = {c == 0 ? kHue : kSatVal};
        cv::Mat hist;
        cv::calcHist(&hsv, 1, channels, cv::noArray(), hist, 1, bins, ranges, true, false);
        cv::normalize(hist, hist, 1.0, 0.0, cv::NORM_L1);
        std::memcpy(out.data() + c * kBins, hist.ptr<float>(), kBins * sizeof(float));
    }
    return out;
}

// Both ways of counting: the one this processor takes, and the library's
// conversion strip by strip.
void expectBitIdentical(const cv::Mat& bgr, const std::string& what) {
    const KeyframeHsv want = reference(bgr);
    const KeyframeHsv got = keyframes::describeKeyframe(bgr);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << what;
    const KeyframeHsv library = keyframes::describeKeyframeWithLibraryConversion(bgr);
    EXPECT_EQ(std::memcmp(library.data(), want.data(), sizeof library), 0) << what << ", library";
}

// Every one of the 2^24 BGR colours once, laid out `width` pixels a row
// (the last row padded with black).
cv::Mat everyColour(int width) {
    constexpr int kColours = 1 << 24;
    cv::Mat all((kColours + width - 1) / width, width, CV_8UC3, cv::Scalar::all(0));
    for (int c = 0; c < kColours; ++c)
        all.at<cv::Vec3b>(c / width, c % width) = cv::Vec3b(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
    return all;
}



TEST(KeyframeOnePass, RandomImagesMatchTheTwoStepHistograms) {
    struct Case {
        cv::Size size;
        int low, high;  // channel values drawn from [low, high)
    };
    const Case cases[] = {
        {{1, 1}, 0, 256},      {{3, 1}, 0, 256},     {{1, 7}, 0, 256},
        {{641, 479}, 0, 256},  // widths that do not divide into the counters or strips
        {{1280, 720}, 0, 256}, {{1920, 1080}, 0, 256},
        {{333, 77}, 250, 256},  // near white: many values of 255, out of range
        {{200, 100}, 0, 3},     // near black: a handful of levels, long runs
    };
    cv::RNG rng(13);
    for (const Case& c : cases) {
        cv::Mat bgr(c.size, CV_8UC3);
        rng.fill(bgr, cv::RNG::UNIFORM, c.low, c.high);
        expectBitIdentical(bgr, std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    }
    // A region of a larger frame: rows that are not contiguous.
    cv::Mat big(300, 500, CV_8UC3);
    rng.fill(big, cv::RNG::UNIFORM, 0, 256);
    expectBitIdentical(big(cv::Rect(17, 9, 201, 150)), "region");
    // Uniform frames: every pixel on one counter.
    for (const cv::Scalar& colour : {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255),
                                    cv::Scalar(12, 2, 200), cv::Scalar(85, 85, 28)})
        expectBitIdentical(cv::Mat(480, 640, CV_8UC3, colour), "uniform");
}

TEST(KeyframeOnePass, RunsOfOneColourMatchTheTwoStepHistograms) {
    // Sixteen pixels of one colour are counted at once: runs of every length
    // across the 16-pixel groups, and one colour with a single byte changed
    // at each of the 48 bytes of a group (which must not count as one colour).
    cv::RNG rng(7);
    for (int width : {640, 643}) {
        cv::Mat runs(97, width, CV_8UC3);
        for (int y = 0; y < runs.rows; ++y)
            for (int x = 0; x < width;) {
                const cv::Vec3b colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
                for (int end = std::min(width, x + rng.uniform(1, 40)); x < end; ++x)
                    runs.at<cv::Vec3b>(y, x) = colour;
            }
        expectBitIdentical(runs, "runs, " + std::to_string(width) + " wide");
    }
    cv::Mat oneOff(48, 64, CV_8UC3, cv::Scalar(40, 90, 200));
    for (int byte = 0; byte < 48; ++byte) oneOff.ptr<std::uint8_t>(byte)[16 * 3 + byte] = 41;
    expectBitIdentical(oneOff, "one byte off a run");
}

TEST(KeyframeOnePass, EveryColourMatchesTheTwoStepHistograms) {
    // 4096 a row: whole runs of 16 pixels; 15 a row: every pixel in the part
    // of a row too short for a run. Then slices of a few rows, where single
    // colours weigh enough to move a bin.
    for (int width : {4096, 15}) {
        const cv::Mat all = everyColour(width);
        expectBitIdentical(all, "every colour, " + std::to_string(width) + " a row");
        const int slice = std::max(1, 65536 / width);
        for (int y = 0; y + slice <= all.rows; y += slice * 5)
            expectBitIdentical(all.rowRange(y, y + slice),
                               "colours from row " + std::to_string(y) + ", " + std::to_string(width) + " a row");
    }
}

TEST(KeyframeOnePass, RealFramesMatchTheTwoStepHistograms) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    for (const char* clip : {"testvideo", "dev02_wipes_dissolves", "trailer-clip"}) {
        auto source = video::openVideo(media + "/" + clip + ".mp4");
        ASSERT_NE(source, nullptr) << clip;
        cv::Mat frame;
        for (int i = 0; i < 60 && source->read(frame); ++i)
            if (i % 6 == 0) expectBitIdentical(frame, std::string(clip) + " frame " + std::to_string(i));
    }
}

}  // namespace
