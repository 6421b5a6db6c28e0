// The keyframe histograms taken in one pass over the pixels are bit for bit
// those of converting the whole frame to HSV with cv::cvtColor and taking the
// three 48-bin histograms with cv::calcHist, normalised with cv::normalize.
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

void expectBitIdentical(const cv::Mat& bgr, const std::string& what) {
    const KeyframeHsv got = keyframes::describeKeyframe(bgr);
    const KeyframeHsv want = reference(bgr);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0) << what;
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

TEST(KeyframeOnePass, EveryColourMatchesTheTwoStepHistograms) {
    // All 2^24 BGR colours once each, in one 4096 x 4096 frame, and a slice
    // of them: every colour goes through the conversion and the binning.
    cv::Mat all(4096, 4096, CV_8UC3);
    for (int y = 0; y < all.rows; ++y) {
        cv::Vec3b* row = all.ptr<cv::Vec3b>(y);
        for (int x = 0; x < all.cols; ++x) {
            const int c = y * all.cols + x;
            row[x] = cv::Vec3b(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
        }
    }
    expectBitIdentical(all, "every colour");
    expectBitIdentical(all.rowRange(1000, 1013), "a slice of the colours");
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
