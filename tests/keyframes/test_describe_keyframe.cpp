#include <gtest/gtest.h>

#include <numeric>

#include "keyframes/describe_keyframes.hpp"
#include "hue_frames.hpp"

namespace {

using keyframes::kBins;
using keyframes::KeyframeHsv;

constexpr int kHue = 0;
constexpr int kSaturation = 1;
constexpr int kValue = 2;

float bin(const KeyframeHsv& h, int channel, int i) { return h[channel * kBins + i]; }

float sumOf(const KeyframeHsv& h, int channel) {
    return std::accumulate(h.begin() + channel * kBins, h.begin() + (channel + 1) * kBins, 0.0f);
}

// Bins that are not zero, per channel, as (index, value).
std::vector<std::pair<int, float>> filled(const KeyframeHsv& h, int channel) {
    std::vector<std::pair<int, float>> out;
    for (int i = 0; i < kBins; ++i)
        if (bin(h, channel, i) != 0.0f) out.emplace_back(i, bin(h, channel, i));
    return out;
}

// HSV of each colour worked out by hand from the 8-bit conversion (H in
// 0..179, S and V in 0..255); the bins are chosen where a wrong range (256
// for saturation or value, 256 or 255 for hue) would land elsewhere.
struct UniformCase {
    const char* name;
    cv::Vec3b bgr;
    int hueBin, saturationBin, valueBin;
};

const UniformCase kUniformCases[] = {
    // H 90, S 171, V 85: hue 90 / 3.75 = bin 24, V 85 * 48 / 255 = bin 16.
    {"cyan", {85, 85, 28}, 24, 32, 16},
    // H 0, S 85, V 201: S 85 * 48 / 255 = bin 16.
    {"pink", {134, 134, 201}, 0, 16, 37},
    // H 178, S 252, V 200: the top hue and saturation bins.
    {"deep red", {12, 2, 200}, 47, 47, 37},
    {"black", {0, 0, 0}, 0, 0, 0},
};

TEST(DescribeKeyframe, UniformColourFillsOneBinPerHistogram) {
    for (const UniformCase& c : kUniformCases) {
        SCOPED_TRACE(c.name);
        const KeyframeHsv h = keyframes::describeKeyframe(hue_frames::uniformFrame(c.bgr));
        using Filled = std::vector<std::pair<int, float>>;
        EXPECT_EQ(filled(h, kHue), (Filled{{c.hueBin, 1.0f}}));
        EXPECT_EQ(filled(h, kSaturation), (Filled{{c.saturationBin, 1.0f}}));
        EXPECT_EQ(filled(h, kValue), (Filled{{c.valueBin, 1.0f}}));
    }
}

TEST(DescribeKeyframe, WhiteFrameLeavesValueHistogramEmpty) {
    // White is S 0, V 255; 255 lies outside the value range.
    const KeyframeHsv h = keyframes::describeKeyframe(hue_frames::uniformFrame({255, 255, 255}));
    EXPECT_FLOAT_EQ(sumOf(h, kHue), 1.0f);
    EXPECT_FLOAT_EQ(sumOf(h, kSaturation), 1.0f);
    EXPECT_EQ(filled(h, kValue).size(), 0u);
}

TEST(DescribeKeyframe, BinsHoldShareOfCountedPixels) {
    // A quarter white, the rest cyan: hue and saturation count every pixel,
    // value only the cyan ones (white's 255 is out of range).
    cv::Mat frame = hue_frames::uniformFrame({85, 85, 28}, {40, 40});
    frame(cv::Rect(0, 0, 40, 10)).setTo(cv::Scalar(255, 255, 255));
    const KeyframeHsv h = keyframes::describeKeyframe(frame);
    using Filled = std::vector<std::pair<int, float>>;
    EXPECT_EQ(filled(h, kHue), (Filled{{0, 0.25f}, {24, 0.75f}}));
    EXPECT_EQ(filled(h, kSaturation), (Filled{{0, 0.25f}, {32, 0.75f}}));
    EXPECT_EQ(filled(h, kValue), (Filled{{16, 1.0f}}));
}

}  // namespace
