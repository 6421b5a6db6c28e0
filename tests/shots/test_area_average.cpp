// The extended method's cell means against OpenCV's area averaging, byte for
// byte: the signatures, and every decision made from them, depend on it.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/extended/area_average.hpp"

namespace {

using shots::extended::areaAverage;

// Pictures that put the cell means where the order and precision of the
// additions decide the rounding.
cv::Mat picture(const std::string& kind, cv::Size size, int seed) {
    cv::Mat p(size, CV_8UC3, cv::Scalar::all(0));
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    if (kind == "random") {
        rng.fill(p, cv::RNG::UNIFORM, 0, 256);
    } else if (kind == "two levels") {  // means near 127.5
        rng.fill(p, cv::RNG::UNIFORM, 127, 129);
    } else if (kind == "white") {  // sums at the top of the range
        p.setTo(cv::Scalar::all(255));
    } else if (kind == "stripes") {  // columns of a and a + 1: means on a half
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                p.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<uchar>(20 + x % 2), static_cast<uchar>(128 + x % 2),
                              static_cast<uchar>(254 + x % 2));
    } else if (kind == "bands") {  // rows of 0 and 255
        for (int y = 0; y < size.height; y += 2) p.row(y).setTo(cv::Scalar::all(255));
    } else if (kind == "gradient") {
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                p.at<cv::Vec3b>(y, x) =
                    cv::Vec3b(static_cast<uchar>(x * 255 / size.width),
                              static_cast<uchar>(y * 255 / size.height), static_cast<uchar>((x + y) % 256));
    }
    return p;
}

TEST(AreaAverage, EqualsOpenCvAreaResizeByteForByte) {
    const std::vector<cv::Size> sizes = {
        {1920, 1080}, {1280, 720},  {854, 480}, {640, 360}, {3840, 2160}, {1440, 1080}, {720, 576},
        {720, 480},   {1919, 1081}, {853, 479}, {176, 144}, {100, 57},    {47, 31},     {33, 19},
        {17, 16},     {16, 17},     {16, 16},   {32, 32},   {64, 48},     {31, 1000},   {1000, 23}};
    const std::vector<cv::Size> grids = {{16, 16}, {16, 9}, {7, 5}, {1, 1}};
    const std::vector<std::string> kinds = {"random", "two levels", "white", "stripes", "bands", "gradient"};
    int seed = 1;
    for (const cv::Size& size : sizes)
        for (const cv::Size& grid : grids) {
            if (grid.width > size.width || grid.height > size.height) continue;
            for (const std::string& kind : kinds) {
                const cv::Mat p = picture(kind, size, seed++);
                cv::Mat expected;
                cv::resize(p, expected, grid, 0, 0, cv::INTER_AREA);
                const cv::Mat got = areaAverage(p, grid);
                ASSERT_EQ(got.size(), grid);
                EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0)
                    << kind << " " << size.width << "x" << size.height << " into " << grid.width << "x"
                    << grid.height;
            }
        }
}

TEST(AreaAverage, ReadsAPartOfALargerPicture) {
    const cv::Mat whole = picture("random", {2000, 1200}, 7);
    const cv::Mat part = whole(cv::Rect(37, 11, 1920, 1080));  // rows apart in memory
    cv::Mat expected;
    cv::resize(part, expected, {16, 16}, 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(areaAverage(part, {16, 16}), expected, cv::NORM_INF), 0.0);
}

}  // namespace
