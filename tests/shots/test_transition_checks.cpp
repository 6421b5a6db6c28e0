#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shots/transition_checks.hpp"
#include "support/fixtures.hpp"

namespace {

constexpr double kFps = 25.0;
// A level of -1 stands for a frame that fails to decode.
constexpr int kMissing = -1;

cv::Mat plainFrame(cv::Size size, int level) {
    if (level == kMissing) return cv::Mat();
    return cv::Mat(size, CV_8UC3, cv::Scalar::all(level));
}

std::vector<cv::Mat> plainFrames(cv::Size size, const std::vector<int>& levels) {
    std::vector<cv::Mat> frames;
    for (int level : levels) frames.push_back(plainFrame(size, level));
    return frames;
}

// Frames of a front that moves across the picture: columns left of the front
// show `revealed`, the rest `covered`. The front of frame t is at
// startX + t * step (step may be negative for a right-to-left front, which
// then reveals the columns right of it).
std::vector<cv::Mat> frontFrames(cv::Size size, int n, int startX, int step) {
    constexpr int covered = 40;
    constexpr int revealed = 210;
    std::vector<cv::Mat> frames;
    for (int t = 0; t < n; ++t) {
        cv::Mat f = plainFrame(size, covered);
        const int x = std::clamp(startX + t * step, 0, size.width);
        const cv::Rect part = step >= 0 ? cv::Rect(0, 0, x, size.height)
                                        : cv::Rect(x, 0, size.width - x, size.height);
        f(part).setTo(cv::Scalar::all(revealed));
        frames.push_back(f);
    }
    return frames;
}

// ---------------------------------------------------------------- geometry

struct GeometryCase {
    std::string name;
    cv::Size video;
    cv::Size working;
    int gridPoints;
    int samplesPerFrame;
    double minLineLength;
    double maxLineGap;
    int block;  // source pixels that cover working rows and columns 0 to 14
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class WindowGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(WindowGeometry, WorkingSizeAndSliceParameters) {
    const GeometryCase& c = GetParam();
    EXPECT_EQ(shots::workingSize(c.video.width, c.video.height), c.working);
    const shots::SliceGeometry g = shots::sliceGeometry(c.video.width, c.video.height);
    EXPECT_EQ(g.working, c.working);
    EXPECT_EQ(g.samplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(g.minLineLength, c.minLineLength);
    EXPECT_EQ(g.maxLineGap, c.maxLineGap);
}

// The window delivers frames of the working size, and the grid has the
// expected number of points: a brightening block that covers exactly the
// four grid points (0|10, 0|10) yields 4 / P.
TEST_P(WindowGeometry, WindowFramesAndGridPoints) {
    const GeometryCase& c = GetParam();
    std::vector<cv::Mat> frames;
    for (int t = 0; t < 5; ++t) {
        cv::Mat f = plainFrame(c.video, 100);
        f(cv::Rect(0, 0, c.block, c.block)).setTo(cv::Scalar::all(100 + 20 * (t + 1)));
        frames.push_back(f);
    }
    fixtures::MemoryFrameSource source(frames, kFps);
    int visited = 0;
    shots::readGreyWindow(source, 0, 5, [&](const cv::Mat& grey, int) {
        EXPECT_EQ(grey.size(), c.working);
        ++visited;
    });
    EXPECT_EQ(visited, 5);
    EXPECT_EQ(shots::monotonicPointFraction(source, 0, 5),
              static_cast<float>(4.0 / c.gridPoints));
}

INSTANTIATE_TEST_SUITE_P(
    Videos, WindowGeometry,
    ::testing::Values(
        GeometryCase{"hd_scaled", {1280, 720}, {512, 288}, 1508, 96, 160, 48, 37},
        GeometryCase{"pal_scaled", {720, 576}, {512, 410}, 2132, 137, 227, 68, 21},
        GeometryCase{"width_600_kept", {600, 400}, {600, 400}, 2400, 134, 222, 66, 15},
        GeometryCase{"vga_kept", {480, 360}, {480, 360}, 1728, 120, 200, 60, 15},
        GeometryCase{"cif_kept", {352, 288}, {352, 288}, 1044, 96, 160, 48, 15}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------ frame window

TEST(FrameWindow, SeeksOnceAndSkipsFramesNotDelivered) {
    // Position 2 fails to decode; the window [1, 7) runs two past the end.
    const std::vector<cv::Mat> frames =
        plainFrames({40, 30}, {10, 20, kMissing, 40, 50, 60});
    fixtures::MemoryFrameSource source(frames, kFps);
    std::vector<int> positions;
    std::vector<int> levels;
    shots::readGreyWindow(source, 1, 6, [&](const cv::Mat& grey, int t) {
        EXPECT_EQ(grey.type(), CV_8UC1);
        positions.push_back(t);
        levels.push_back(grey.at<uchar>(0, 0));
    });
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(levels, (std::vector<int>{20, 40, 50, 60}));
    EXPECT_EQ(source.seekCount(), 1);
    EXPECT_EQ(source.position(), 7);
}

TEST(FrameWindow, ConvertsWithRgbWeightsOnBgrFrames) {
    // Pure blue in BGR order is weighed as red: 0.299 * 255 -> 76, not the
    // 29 a BGR conversion would give.
    fixtures::MemoryFrameSource source({cv::Mat(8, 8, CV_8UC3, cv::Scalar(255, 0, 0))}, kFps);
    int level = -1;
    shots::readGreyWindow(source, 0, 1,
                          [&](const cv::Mat& grey, int) { level = grey.at<uchar>(4, 4); });
    EXPECT_EQ(level, 76);
}

// ---------------------------------------------------------- monotonic check

struct WindowCase {
    std::string name;
    std::vector<int> levels;  // one plain frame per level, kMissing = not decoded
    int first;
    int end;
    float expected;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class MonotonicWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MonotonicWindow, Fraction) {
    const WindowCase& c = GetParam();
    fixtures::MemoryFrameSource source(plainFrames({64, 48}, c.levels), kFps);
    EXPECT_EQ(shots::monotonicPointFraction(source, c.first, c.end), c.expected);
    EXPECT_EQ(source.seekCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MonotonicWindow,
    ::testing::Values(
        WindowCase{"brightening_4_frames", {10, 20, 30, 40}, 0, 4, 1.0f},
        WindowCase{"darkening_10_frames", {200, 190, 180, 170, 160, 150, 140, 130, 120, 110},
                   0, 10, 1.0f},
        WindowCase{"identical_frames", {90, 90, 90, 90, 90, 90}, 0, 6, 0.0f},
        WindowCase{"only_3_frames", {10, 20, 30}, 0, 3, 0.0f},
        WindowCase{"empty_window", {10, 20, 30, 40}, 2, 2, 0.0f},
        WindowCase{"window_starts_late", {50, 50, 50, 10, 20, 30, 40, 50}, 3, 7, 1.0f},
        WindowCase{"window_before_ramp", {50, 50, 50, 10, 20, 30, 40, 50}, 0, 4, 0.0f},
        // Frames that are not delivered shorten the series: 8 frames with 7
        // rising steps count (7/8), where 10 frames would not (7/10).
        WindowCase{"frames_not_decoded",
                   {10, 20, 30, kMissing, 50, 60, kMissing, 80, 90, 100}, 0, 10, 1.0f},
        WindowCase{"window_past_end", {10, 20, 30, 40, 50, 60}, 2, 12, 1.0f},
        WindowCase{"window_wholly_past_end", {10, 20, 30, 40}, 6, 16, 0.0f}),
    [](const auto& info) { return info.param.name; });

struct SeriesCase {
    std::string name;
    std::vector<int> levels;  // one grey level per frame of a single point
    bool counts;
};
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class MonotonicPoint : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(MonotonicPoint, CountsOnlyWhenMostFramesMoveOneWay) {
    const SeriesCase& c = GetParam();
    std::vector<cv::Mat> greys;
    for (int level : c.levels) greys.push_back(cv::Mat(1, 1, CV_8UC1, cv::Scalar(level)));
    EXPECT_EQ(shots::monotonicPointFraction(greys), c.counts ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Series, MonotonicPoint,
    ::testing::Values(
        SeriesCase{"up_8_down_1", {10, 20, 30, 40, 35, 50, 60, 70, 80, 90}, true},
        SeriesCase{"down_8_up_1", {90, 80, 70, 75, 60, 50, 40, 30, 20, 10}, true},
        SeriesCase{"up_5_down_4", {10, 20, 15, 25, 20, 30, 25, 35, 30, 40}, false},
        // 7 of 10 frames is not more than 0.7: the divisor is frames, not steps.
        SeriesCase{"up_7_level_2", {10, 20, 20, 30, 40, 40, 50, 60, 70, 80}, false},
        SeriesCase{"up_8_level_1", {10, 20, 30, 30, 40, 50, 60, 70, 80, 90}, true},
        SeriesCase{"up_3_of_4_frames", {10, 20, 30, 40}, true},
        SeriesCase{"up_2_level_1_of_4_frames", {10, 20, 20, 30}, false},
        SeriesCase{"single_frame", {10}, false}),
    [](const auto& info) { return info.param.name; });

TEST(MonotonicFraction, IsShareOfGridPoints) {
    // 30 x 20 grey frames have a 3 x 2 grid; only the left column's two
    // points (columns 0 to 9) brighten: 2 of 6.
    std::vector<cv::Mat> greys;
    for (int t = 0; t < 5; ++t) {
        cv::Mat g(20, 30, CV_8UC1, cv::Scalar(100));
        g(cv::Rect(0, 0, 10, 20)).setTo(cv::Scalar(100 + 10 * t));
        greys.push_back(g);
    }
    EXPECT_EQ(shots::monotonicPointFraction(greys), static_cast<float>(2.0 / 6.0));
}

// ------------------------------------------------------------ diagonal slice

TEST(DiagonalSlice, SamplesTheDiagonalEveryThirdRowWithFloatAspect) {
    // 352 x 288: the aspect is 1.2222222f, and the float product 9 * a rounds
    // to 11 (in double it would stay below 11 and sample column 10).
    const cv::Size size(352, 288);
    std::vector<cv::Mat> frames;
    for (int t = 0; t < 2; ++t) {
        cv::Mat f(size, CV_8UC3);
        for (int r = 0; r < size.height; ++r)
            for (int c = 0; c < size.width; ++c)
                f.at<cv::Vec3b>(r, c) = cv::Vec3b::all(static_cast<uchar>((r + c + 100 * t) % 256));
        frames.push_back(f);
    }
    fixtures::MemoryFrameSource source(frames, kFps);
    const cv::Mat slice = shots::diagonalSlice(source, 0, 2);
    ASSERT_EQ(slice.size(), cv::Size(96, 2));
    ASSERT_EQ(slice.type(), CV_8UC1);
    struct Sample {
        int t, j, level;
    };
    const Sample samples[] = {
        {0, 0, 0},           // row 0, column 0
        {0, 1, 3 + 3},       // row 3, column 3 (3.67)
        {0, 2, 6 + 7},       // row 6, column 7 (7.33)
        {0, 3, 9 + 11},      // row 9, column 11 (float product)
        {1, 3, 9 + 11 + 100},
        {0, 95, (285 + 348) % 256},  // row 285, column 348
    };
    for (const Sample& s : samples)
        EXPECT_EQ(slice.at<uchar>(s.t, s.j), s.level) << "t=" << s.t << " j=" << s.j;
}

TEST(DiagonalSlice, FramesNotDeliveredLeaveZeroRowsAtTheBottom) {
    // Scaled video; position 2 fails to decode and the window [1, 6) runs one
    // past the end: the three delivered frames fill rows 0 to 2.
    const std::vector<cv::Mat> frames =
        plainFrames({1280, 720}, {10, 20, kMissing, 40, 50});
    fixtures::MemoryFrameSource source(frames, kFps);
    const cv::Mat slice = shots::diagonalSlice(source, 1, 6);
    ASSERT_EQ(slice.size(), cv::Size(96, 5));
    const int rowLevels[] = {20, 40, 50, 0, 0};
    for (int t = 0; t < 5; ++t) {
        double lo = 0.0, hi = 0.0;
        cv::minMaxLoc(slice.row(t), &lo, &hi);
        EXPECT_EQ(lo, rowLevels[t]) << "row " << t;
        EXPECT_EQ(hi, rowLevels[t]) << "row " << t;
    }
}

TEST(SliceDifference, AbsoluteRowDifferencesAndMeanOverSliceElements) {
    const cv::Mat slice = (cv::Mat_<uchar>(3, 4) << 10, 20, 30, 40,  //
                           15, 10, 30, 0,                            //
                           15, 30, 0, 255);
    float mean = -1.0f;
    const cv::Mat d = shots::sliceDifference(slice, mean);
    const cv::Mat expected = (cv::Mat_<uchar>(2, 4) << 5, 10, 0, 40,  //
                              0, 20, 30, 255);
    ASSERT_EQ(d.size(), expected.size());
    ASSERT_EQ(d.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(d, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(mean, 30.0f);  // 360 / (3 x 4), not / (2 x 4)
}

// --------------------------------------------------------------- change mask

struct MaskCase {
    std::string name;
    cv::Mat difference;
    float mean;
    cv::Mat expected;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

cv::Mat oneRowSet(int rows, int cols, int row, int level) {
    cv::Mat m = cv::Mat::zeros(rows, cols, CV_8U);
    m.row(row).setTo(level);
    return m;
}

class ChangeMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ChangeMask, SetsEntriesStrictlyAboveMeanPlusTwoSpreads) {
    const MaskCase& c = GetParam();
    const cv::Mat mask = shots::changeMask(c.difference, c.mean);
    ASSERT_EQ(mask.size(), c.expected.size());
    ASSERT_EQ(mask.type(), CV_8UC1);
    EXPECT_EQ(cv::norm(mask, c.expected, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Differences, ChangeMask,
    ::testing::Values(
        MaskCase{"no_change", cv::Mat::zeros(19, 96, CV_8U), 0.0f, cv::Mat::zeros(19, 96, CV_8U)},
        // A cut: one row of 200s; mean 10 over the 20-row slice, limit ~99.
        MaskCase{"one_row_changes", oneRowSet(19, 96, 9, 200), 10.0f, oneRowSet(19, 96, 9, 255)},
        // No spread: entries equal to the limit are not set.
        MaskCase{"equal_to_limit", cv::Mat(4, 5, CV_8U, cv::Scalar(7)), 7.0f,
                 cv::Mat::zeros(4, 5, CV_8U)},
        // 6 lies above mean + 1 spread (5.1) but not above mean + 2 spreads (8.6).
        MaskCase{"between_one_and_two_spreads",
                 (cv::Mat_<uchar>(1, 10) << 0, 0, 0, 0, 0, 0, 0, 0, 6, 10), 1.6f,
                 (cv::Mat_<uchar>(1, 10) << 0, 0, 0, 0, 0, 0, 0, 0, 0, 255)},
        // Mean of a 2 x 5 slice: the spread divides by 5 - 1, giving a limit
        // of 10.2 (dividing by 5 would give 9.2 and set the 10).
        MaskCase{"spread_divides_by_count_less_one",
                 (cv::Mat_<uchar>(1, 5) << 0, 0, 0, 0, 10), 1.0f, cv::Mat::zeros(1, 5, CV_8U)},
        // A single difference has no spread to divide out; it still compares
        // with the mean.
        MaskCase{"single_entry", cv::Mat(1, 1, CV_8U, cv::Scalar(8)), 4.0f,
                 cv::Mat(1, 1, CV_8U, cv::Scalar(255))}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------------ segments

struct SegmentCase {
    std::string name;
    cv::Vec4i segment;
    bool inclined;
};
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class InclinedSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(InclinedSegment, SlopeStrictlyBetweenBounds) {
    EXPECT_EQ(shots::isInclinedSegment(GetParam().segment), GetParam().inclined);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, InclinedSegment,
    ::testing::Values(SegmentCase{"slope_quarter", {0, 0, 4, 1}, true},
                      SegmentCase{"slope_quarter_reversed", {20, 10, 0, 5}, true},
                      SegmentCase{"slope_exactly_0_05", {0, 0, 20, 1}, false},
                      SegmentCase{"slope_exactly_0_5", {0, 0, 2, 1}, false},
                      SegmentCase{"slope_just_above_0_05", {0, 0, 39, 2}, true},
                      SegmentCase{"slope_just_below_0_5", {0, 0, 100, 49}, true},
                      SegmentCase{"horizontal", {10, 30, 400, 30}, false},
                      SegmentCase{"vertical", {5, 0, 5, 50}, false},
                      SegmentCase{"steep", {0, 0, 10, 50}, false}),
    [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------ slice line check

struct SliceCase {
    std::string name;
    std::vector<cv::Mat> frames;
    int first;
    int end;
    bool expected;
};
void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

std::vector<cv::Mat> withMissing(std::vector<cv::Mat> frames, std::vector<int> missing) {
    for (int i : missing) frames[i] = cv::Mat();
    return frames;
}

std::vector<cv::Mat> cutClip(cv::Size size) {
    fixtures::ClipLayout clip;
    clip.size = size;
    clip.shots = {{10, 1}, {10, 2}};
    return fixtures::renderClip(clip);
}

std::vector<SliceCase> sliceCases() {
    const cv::Size hd(1280, 720);
    const cv::Size small(320, 240);
    return {
        // 64 px per frame at 1280 wide: 4.8 slice columns per frame, slope ~0.21.
        {"wipe_hd", frontFrames(hd, 20, 32, 64), 0, 20, true},
        {"wipe_hd_right_to_left", frontFrames(hd, 20, 1248, -64), 0, 20, true},
        // 16 px per frame at 320 wide: 4 slice columns per frame, slope 0.25.
        {"wipe_small", frontFrames(small, 20, 8, 16), 0, 20, true},
        {"wipe_with_frames_not_decoded", withMissing(frontFrames(hd, 20, 32, 64), {7, 13}),
         0, 20, true},
        {"wipe_window_past_end", frontFrames(hd, 16, 32, 64), 0, 20, true},
        // One slice column per frame: a steep front (slope ~1) that cannot
        // gather the votes of a line on a 95-row picture.
        {"slow_front", frontFrames(small, 20, 0, 4), 0, 20, false},
        // The whole picture changes between two frames: a horizontal line.
        {"plain_cut", plainFrames(small, {40, 40, 40, 40, 40, 40, 40, 40, 40, 40,
                                          210, 210, 210, 210, 210, 210, 210, 210, 210, 210}),
         0, 20, false},
        {"textured_cut", cutClip(hd), 0, 20, false},
        {"still", std::vector<cv::Mat>(20, fixtures::patternFrame(3, 0, hd)), 0, 20, false},
        {"single_frame", frontFrames(small, 20, 8, 16), 5, 6, false},
        {"window_wholly_past_end", frontFrames(small, 20, 8, 16), 30, 50, false},
    };
}

class SliceLine : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceLine, Answer) {
    const SliceCase& c = GetParam();
    fixtures::MemoryFrameSource source(c.frames, kFps);
    EXPECT_EQ(shots::hasInclinedSliceLine(source, c.first, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Windows, SliceLine, ::testing::ValuesIn(sliceCases()),
                         [](const auto& info) { return info.param.name; });

// A real left wipe (frames 92 to 106, 1-based) and a real cut (after frame
// 287) in the shared footage.
TEST(SliceLineFootage, WipeAnswersYesAndCutNo) {
    const std::string dir = fixtures::mediaDir();
    if (dir.empty()) GTEST_SKIP() << "shared footage not available";
    auto source = video::openVideo(dir + "/dev02_wipes_dissolves.mp4");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(shots::hasInclinedSliceLine(*source, 90, 110));
    EXPECT_FALSE(shots::hasInclinedSliceLine(*source, 270, 290));
}

}  // namespace
