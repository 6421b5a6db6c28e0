// The hue-saturation histogram counted straight from a BGR frame is bit for
// bit that of its HSV conversion by cv::cvtColor counted by cv::calcHist.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/frame_features.hpp"
#include "support/fixtures.hpp"
#include "video/frame_source.hpp"

namespace {

// Takes one frame down both paths and compares the two histograms by type, size and then raw
// bytes, with no tolerance. A failed ASSERT returns from this helper only, so the caller goes on
// to its next frame.
void expectBitIdentical(const cv::Mat& bgr, const std::string& what) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    const cv::Mat want = shots::hueSaturationHistogram(hsv);
    const cv::Mat got = shots::hueSaturationHistogramOfBgr(bgr);
    ASSERT_EQ(got.type(), want.type()) << what;
    ASSERT_EQ(got.size, want.size) << what;
    // The byte count comes from want alone, so the type and size checks above must hold first, or
    // this could read past the end of got.
    EXPECT_EQ(std::memcmp(got.ptr(), want.ptr(), want.total() * want.elemSize()), 0) << what;
}

TEST(FrameHistogram, FromBgrEqualsFromTheLibrarysHsv) {
    struct Case {
        const char* what;
        cv::Size size;
        int low, high;  // channel values drawn from [low, high)
    };
    const Case cases[] = {
        {"one pixel", {1, 1}, 0, 256},
        {"shorter than sixteen", {15, 3}, 0, 256},
        {"working size", {512, 288}, 0, 256},
        {"a width that leaves a tail", {601, 77}, 0, 256},
        {"near black: long runs of a few levels", {200, 100}, 0, 3},
        {"near white: saturations out of range", {333, 77}, 250, 256},
    };
    // The fixed seed makes runs repeatable. All the cases and the big frame draw from this one
    // generator in turn, so adding or reordering a case changes the pixels of those after it.
    cv::RNG rng(11);
    for (const Case& c : cases) {
        cv::Mat bgr(c.size, CV_8UC3);
        rng.fill(bgr, cv::RNG::UNIFORM, c.low, c.high);
        expectBitIdentical(bgr, c.what);
    }
    cv::Mat big(300, 500, CV_8UC3);
    rng.fill(big, cv::RNG::UNIFORM, 0, 256);
    // A row of the region holds 603 bytes but the next starts 1500 bytes on, so code that ignores
    // the row step would count pixels outside it.
    expectBitIdentical(big(cv::Rect(17, 9, 201, 150)), "a region: rows not contiguous");
    for (const cv::Scalar& colour : {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), cv::Scalar(12, 2, 200)})
        expectBitIdentical(cv::Mat(288, 512, CV_8UC3, colour), "uniform");
}

TEST(FrameHistogram, EveryColourInSlices) {
    // Each of the 2^24 colours once, 4096 a row, in slices of 16 rows, where a
    // single pixel counted in another bin moves the min-max normalised bins.
    constexpr int kWidth = 4096;
    cv::Mat all((1 << 24) / kWidth, kWidth, CV_8UC3);
    // Blue is the low byte: c = 0x010203 lands in row 16, column 515 as (3, 2, 1).
    for (int c = 0; c < (1 << 24); ++c)
        all.at<cv::Vec3b>(c / kWidth, c % kWidth) = cv::Vec3b(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
    // Sixteen rows hold 65536 colours, which is every blue and green pair for one red value.
    for (int y = 0; y < all.rows; y += 16)
        expectBitIdentical(all.rowRange(y, y + 16), "colours from row " + std::to_string(y));
}

TEST(FrameHistogram, RealFrames) {
    const std::string media = fixtures::mediaDir();
    if (media.empty()) GTEST_SKIP() << "development footage not present";
    for (const char* clip : {"testvideo", "dev02_wipes_dissolves", "trailer-clip"}) {
        auto source = video::openVideo(media + "/" + clip + ".mp4");
        ASSERT_NE(source, nullptr) << clip;
        cv::Mat frame, working;
        // The count is tested before the read, so at most 60 frames are decoded and 10 compared
        // per clip; a failed read ends the clip early.
        for (int i = 0; i < 60 && source->read(frame); ++i) {
            if (i % 6 != 0) continue;
            expectBitIdentical(frame, std::string(clip) + " frame " + std::to_string(i));
            // The height keeps the aspect in whole numbers, rounding down: 1280 x 720 becomes 512
            // x 288.
            cv::resize(frame, working, cv::Size(512, frame.rows * 512 / frame.cols), 0, 0, cv::INTER_LINEAR);
            expectBitIdentical(working, std::string(clip) + " working frame " + std::to_string(i));
        }
    }
}

}  // namespace
