/*
 * Checks how frames are described and compared, from single match ratios up to whole rendered
 * frames. The lower-level tests build features by hand from random descriptors and a chosen
 * histogram, so the expected similarity can be worked out on paper. The later tests run the real
 * description step on pattern frames, and check the scale it is given against OpenCV's own
 * resizing.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "shots/frame_features.hpp"
#include "support/fixtures.hpp"

namespace {

// The seed fixes the bytes, so equal seeds give identical sets. The upper bound 256 is exclusive,
// which keeps values within a byte.
cv::Mat randomDescriptors(int rows, unsigned seed) {
    cv::Mat d(rows, 32, CV_8U);
    cv::RNG(seed).fill(d, cv::RNG::UNIFORM, 0, 256);
    return d;
}

// Members are initialised in declaration order: the detector and matcher come from dev, and tools
// needs all three, so the order must stay.
struct Features : ::testing::Test {
    std::unique_ptr<device::ComputeDevice> dev = device::createCpuDevice();
    std::unique_ptr<device::OrbDetector> orb = dev->createOrb(device::OrbParams{});
    std::unique_ptr<device::HammingMatcher> matcher = dev->createMatcher();
    shots::FeatureTools tools{*dev, *orb, *matcher};

    // The keypoint count follows the descriptor rows, so an empty Mat gives a frame with 0
    // keypoints.
    shots::FrameFeatures features(const cv::Mat& hist, const cv::Mat& descriptors) {
        shots::FrameFeatures f;
        f.histogram = hist;
        f.orb.keypointCount = descriptors.rows;
        f.orb.descriptors = dev->upload(descriptors);
        return f;
    }
};

TEST(MatchRatio, Rules) {
    const struct {
        unsigned good;
        int keypoints;
        float ratio;
    } cases[] = {
        {0, 0, 0.0f}, {3, 0, 0.0f} /* 3 / 1 > 1 */, {1, 0, 1.0f}, {5, 10, 0.5f},
        {10, 10, 1.0f}, {11, 10, 0.0f},  // above 1 becomes 0, not 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(shots::matchRatio(c.good, c.keypoints), c.ratio) << c.good << "/" << c.keypoints;
}

TEST_F(Features, GoodMatchCountConventions) {
    const cv::Mat set = randomDescriptors(50, 1);
    // Identical sets: every nearest distance is 0 and passes 0 <= 0.8 x 0.
    EXPECT_EQ(shots::countGoodMatches(*matcher, dev->upload(set).get(), dev->upload(set).get()), 50u);
    // One train descriptor: single-entry lists are never good.
    EXPECT_EQ(shots::countGoodMatches(*matcher, dev->upload(set).get(),
                                      dev->upload(set.rowRange(0, 1)).get()),
              0u);
    // No descriptors on one side.
    EXPECT_EQ(shots::countGoodMatches(*matcher, dev->upload(cv::Mat()).get(), dev->upload(set).get()), 0u);
}

TEST_F(Features, HistogramAgreementAndCombinedSimilarity) {
    const cv::Mat frame = fixtures::patternFrame(1, 0, cv::Size(320, 240));
    cv::Mat hsv;
    cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
    const cv::Mat hist = shots::hueSaturationHistogram(hsv);
    EXPECT_EQ(hist.rows, 50);
    EXPECT_EQ(hist.cols, 60);
    EXPECT_NEAR(shots::histogramAgreement(hist, hist), 1.0, 1e-9);

    const cv::Mat set = randomDescriptors(40, 2);
    // Identical histograms: the result is the mean of the two ratios.
    EXPECT_FLOAT_EQ(shots::combinedSimilarity(*matcher, features(hist, set), features(hist, set)), 1.0f);
    // Later frame with fewer keypoints than good matches: its ratio is 0.
    shots::FrameFeatures fewer = features(hist, set);
    // Only the count changes; the 40 descriptors stay. All 40 match, so the ratios are 40 / 40 = 1
    // and 40 / 20 = 2, which becomes 0, and their mean is 0.5.
    fewer.orb.keypointCount = 20;
    EXPECT_FLOAT_EQ(shots::combinedSimilarity(*matcher, features(hist, set), fewer), 0.5f);
    // No keypoints: 0 however alike the colours.
    EXPECT_EQ(shots::combinedSimilarity(*matcher, features(hist, cv::Mat()), features(hist, set)), 0.0f);
}

TEST_F(Features, DescribedFramesOfOneShotMatchAndOfTwoShotsDoNot) {
    const cv::Size size(640, 360);
    const shots::FrameScale scale = shots::frameScaleFor(size.width);
    const auto a0 = shots::describeFrame(tools, fixtures::patternFrame(0, 0, size), scale);
    const auto a1 = shots::describeFrame(tools, fixtures::patternFrame(0, 1, size), scale);
    const auto b0 = shots::describeFrame(tools, fixtures::patternFrame(3, 0, size), scale);
    // Without keypoints the combined similarity is 0, and the upper bound on the two-shot pair
    // below would then prove nothing.
    EXPECT_GT(a0.orb.keypointCount, 100);
    EXPECT_GT(shots::compareFrames(*matcher, a0, a1).combined, 0.3f);
    EXPECT_LT(shots::compareFrames(*matcher, a0, b0).combined, 0.01f);
}

TEST(FrameScale, WiderThan600IsScaledTo512) {
    // 600 is the last width left unscaled.
    EXPECT_FALSE(shots::frameScaleFor(600).resize);
    const shots::FrameScale s = shots::frameScaleFor(601);
    EXPECT_TRUE(s.resize);
    EXPECT_DOUBLE_EQ(s.fx, 512.0 / 601.0);
    EXPECT_DOUBLE_EQ(s.fy, 512.0 / 601.0);
}

// Frames so wide that the scaled height would round to no row keep one row;
// any other frame keeps the one scale for both directions.
TEST(FrameScale, AtLeastOneRowHigh) {
    // At 2050 x 2 the common scale gives 2 x 512 / 2050 = 0.4995 rows, which rounds to 0. The 8192
    // and 16384 wide frames give exactly 0.5, which OpenCV rounds to the even number 0, so these
    // need a larger vertical factor.
    const struct {
        cv::Size frame;
        cv::Size working;
        bool sameScale;
    } cases[] = {
        {{1920, 1080}, {512, 288}, true}, {{4000, 4}, {512, 1}, true},  // 0.512 rounds to 1
        {{2050, 2}, {512, 1}, false},     {{8192, 8}, {512, 1}, false},
        {{16384, 16}, {512, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        const shots::FrameScale s = shots::frameScaleFor(c.frame.width, c.frame.height);
        EXPECT_EQ(s.fx == s.fy, c.sameScale);
        cv::Mat scaled;
        // With an empty target size, resize derives the size from the factors by rounding, and it
        // throws if a side comes out as 0.
        cv::resize(cv::Mat(c.frame, CV_8UC3, cv::Scalar::all(90)), scaled, cv::Size(0, 0), s.fx, s.fy,
                   cv::INTER_LINEAR);
        EXPECT_EQ(scaled.size(), c.working);
    }
}

}  // namespace
