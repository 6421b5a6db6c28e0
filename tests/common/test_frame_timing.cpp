/*
 * Turns a frame rate and a list of timestamps into a timing and checks which of the two the timing
 * follows, then reads frame starts and ends from it in seconds. The lists come from a helper that
 * spaces frames evenly; cases then shift, swap or append entries. Frames are numbered from 1 when
 * read from a timing. The last test compares two subtitle writers, one given a frame position and
 * a rate, the other seconds.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/frame_timing.hpp"
#include "common/subtitles.hpp"
#include "support/fixtures.hpp"

namespace {

using shotscene::chooseFrameTiming;
using shotscene::FrameTiming;

// Frames at a rate, starting at an offset (a stream that does not start at 0).
std::vector<double> atRate(double rate, int n, double offset = 0.0) {
    std::vector<double> t;
    // Each time is computed from its index, not by adding up steps, so rounding errors do not grow
    // along the list: at rate 25 and offset 1.4 it runs 1.40, 1.44, 1.48.
    for (int i = 0; i < n; ++i) t.push_back(offset + i / rate);
    return t;
}

TEST(FrameTiming, ConstantWhereTimestampsFollowTheRate) {
    // The two late-frame cases put the limit between 0.4 and 0.6 of a frame off the constant rate.
    // Rounding to milliseconds moves a time by at most 0.0005 s, far below that. The swapped pair
    // is 20 frames off, yet expects the constant rate: times that go back are not followed.
    const struct {
        const char* what;
        float rate;
        std::vector<double> timestamps;
        bool variable;
    } cases[] = {
        {"no timestamps", 25.0f, {}, false},
        {"exact", 25.0f, atRate(25.0, 100), false},
        {"offset start", 25.0f, atRate(25.0, 100, 1.4), false},
        {"NTSC rate in milliseconds", 30000.0f / 1001.0f,
         [] { auto t = atRate(30000.0 / 1001.0, 300); for (double& s : t) s = std::round(s * 1000) / 1000; return t; }(),
         false},
        {"one frame late by 0.4 frame", 25.0f, [] { auto t = atRate(25.0, 50); t[20] += 0.4 / 25; return t; }(), false},
        {"one frame late by 0.6 frame", 25.0f, [] { auto t = atRate(25.0, 50); t[20] += 0.6 / 25; return t; }(), true},
        {"two rates", 20.0f, [] { auto t = atRate(25.0, 150); for (int i = 1; i <= 450; ++i) t.push_back(6.0 + i / 10.0); return t; }(), true},
        {"a pause", 25.0f, [] { auto t = atRate(25.0, 50); for (int i = 0; i < 50; ++i) t.push_back(10.0 + i / 25.0); return t; }(), true},
        {"timestamps that go back", 25.0f, [] { auto t = atRate(25.0, 50); std::swap(t[10], t[30]); return t; }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameTiming timing = chooseFrameTiming(c.rate, c.timestamps, 0.0);
        EXPECT_TRUE(timing.usable());
        EXPECT_EQ(timing.usesTimestamps(), c.variable);
    }
}

TEST(FrameTiming, UnusableWithoutRateOrTimestamps) {
    EXPECT_FALSE(FrameTiming().usable());
    EXPECT_FALSE(chooseFrameTiming(0.0f, {}, 0.0).usable());
    EXPECT_FALSE(chooseFrameTiming(1200000.0f, {}, 0.0).usable());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(chooseFrameTiming(0.0f, {0.0, nan, 0.2}, 0.0).usable());
    // A stream that reports no rate has no timing, timestamps or not.
    EXPECT_FALSE(chooseFrameTiming(0.0f, atRate(25.0, 10), 0.0).usable());
    // These times increase properly, so the implausible rate alone must make the timing unusable.
    EXPECT_FALSE(chooseFrameTiming(1200000.0f, {0.0, 0.5, 2.0}, 0.0).usable());
}

TEST(FrameTiming, ConstantRateSpansMeetAtFrameBoundaries) {
    // Frame n covers (n - 1) / 25 to n / 25 s, so frame 250 ends where frame 251 starts, at 10 s.
    const FrameTiming timing = FrameTiming::constantRate(25.0f);
    EXPECT_DOUBLE_EQ(timing.frameStart(1), 0.0);
    EXPECT_DOUBLE_EQ(timing.frameEnd(250), 10.0);
    EXPECT_DOUBLE_EQ(timing.frameStart(251), 10.0);
}

TEST(FrameTiming, TimestampsGiveStartsAndEndsFromTheFirstFrame) {
    // Durations of one, one and four ticks of 1001/24000 s, from 2 s on: two
    // ticks a frame on average, the third frame a whole frame early.
    const double tick = 1001.0 / 24000.0;
    std::vector<double> t;
    double s = 2.0;
    // In ticks after 2 s the starts are 0, 1, 2, 6, 7, 8, 12, 13, 14. At the constant rate the
    // third would be at 4.
    for (int i = 0; i < 9; ++i) {
        t.push_back(s);
        s += (i % 3 == 2 ? 4.0 : 1.0) * tick;
    }
    const FrameTiming timing = chooseFrameTiming(static_cast<float>(0.5 / tick), t, tick);
    ASSERT_TRUE(timing.usesTimestamps());
    EXPECT_DOUBLE_EQ(timing.frameStart(1), 0.0);
    EXPECT_NEAR(timing.frameStart(3), 2 * tick, 1e-12);
    EXPECT_DOUBLE_EQ(timing.frameEnd(2), timing.frameStart(3));
    // The ninth frame has no successor to end it, so the tick passed as last argument is added to
    // its start: 14 + 1 = 15 ticks.
    EXPECT_NEAR(timing.frameEnd(9), t[8] - 2.0 + tick, 1e-12);
    // A frame past the last timed one goes on at the rate.
    EXPECT_NEAR(timing.frameEnd(10), timing.frameEnd(9) + 2 * tick, 1e-6);
}

TEST(SubtitleTime, SecondsAndFramePositionsWriteAlike) {
    // The values fall on both sides of the hour: 89990 / 25 is 3599.6 s and 100000 / 25 is 4000 s.
    for (const double frame : {0.0, 1.0, 250.0, 89990.0, 100000.0}) {
        const std::string byFrame = fixtures::capturedOutput(
            [&](std::FILE* f) { shotscene::writeSubtitleTime(f, frame, 25.0f, "\n"); });
        const std::string bySeconds = fixtures::capturedOutput(
            [&](std::FILE* f) { shotscene::writeSubtitleSeconds(f, frame / 25.0, "\n"); });
        EXPECT_EQ(byFrame, bySeconds) << frame;
    }
}

}  // namespace
