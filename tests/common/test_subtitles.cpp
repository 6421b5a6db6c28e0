/*
 * Captures the text written for subtitle times and entries and compares it exactly, down to spaces
 * and line ends. Times come from a frame position divided by the rate, rounded to milliseconds.
 * The tests also cover the growing label line and the range of rates accepted as usable.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/subtitles.hpp"
#include "support/fixtures.hpp"

namespace {

std::string timestamp(double frame, float fps, const char* terminator = "\n") {
    return fixtures::capturedOutput([&](std::FILE* f) { shotscene::writeSubtitleTime(f, frame, fps, terminator); });
}

TEST(SubtitleTime, WorkedValuesAt25FramesPerSecond) {
    // 89990 / 25 is 3599.6 s, just under the hour. The last case, 9000000 frames, is 100 hours,
    // where the hour field grows to three digits.
    const struct {
        double frame;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000\n"},       {1, "00:00:00.040\n"},       {250, "00:00:10.000\n"},
        {89990, "00:59:59.600\n"},   {90000, "01:00:00.000\n"},   {100000, "01:06:40.000\n"},
        {25 * 3600 * 100, "100:00:00.000\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(timestamp(c.frame, 25.0f), c.text) << c.frame;
}

TEST(SubtitleTime, StartTimeEndsWithArrow) {
    EXPECT_EQ(timestamp(250, 25.0f, " --> ") + timestamp(1000, 25.0f),
              "00:00:10.000 --> 00:00:40.000\n");
}

TEST(SubtitleTime, SecondsRoundingUpStayTwoDigitsAndBelowSixty) {
    // 9.9996 s prints as 10.000 (not 010.000); 59.9996 s carries into the
    // minute (not 00:00:60.000).
    EXPECT_EQ(timestamp(9.9996, 1.0f), "00:00:10.000\n");
    // At one frame per second the position is the time in seconds. Rounding must come before the
    // split into fields: 59.9996 s becomes 60000 ms, which is one minute and no seconds.
    EXPECT_EQ(timestamp(59.9996, 1.0f), "00:01:00.000\n");
    EXPECT_EQ(timestamp(3599.9996, 1.0f), "01:00:00.000\n");
    EXPECT_EQ(timestamp(9.9994, 1.0f), "00:00:09.999\n");
}

TEST(SubtitleTime, NtscRateUsesFloatRate) {
    // 29.97 is held as a float; 300 frames are 10.01 s.
    EXPECT_EQ(timestamp(300, 29.97f), "00:00:10.010\n");
}

TEST(SubtitleLabels, GroupsOfFive) {
    shotscene::SubtitleLabels labels("Shot");
    const char* expected[] = {"Shot1 ",
                              "Shot1 Shot2 ",
                              "Shot1 Shot2 Shot3 ",
                              "Shot1 Shot2 Shot3 Shot4 ",
                              "Shot1 Shot2 Shot3 Shot4 Shot5 ",
                              "Shot6 ",
                              "Shot6 Shot7 ",
                              "Shot6 Shot7 Shot8 ",
                              "Shot6 Shot7 Shot8 Shot9 ",
                              "Shot6 Shot7 Shot8 Shot9 Shot10 ",
                              "Shot11 "};
    // The line restarts at 6 and 11, after each fifth label, and every label keeps a trailing
    // space.
    for (int n = 1; n <= 11; ++n) EXPECT_EQ(labels.next(n), expected[n - 1]) << n;
}

TEST(SubtitleEntry, Layout) {
    shotscene::SubtitleLabels labels("Scene");
    const std::string text = fixtures::capturedOutput([&](std::FILE* f) {
        // The frame number itself is divided by the rate, so frame 1 starts at 0.040 s and frame
        // 251 at 10.040 s, one frame after the previous entry's end. Both entries share one labels
        // object, and the second line shows both scenes.
        shotscene::writeSubtitleEntry(f, 1, 1, 250, 25.0f, labels);
        shotscene::writeSubtitleEntry(f, 2, 251, 600, 25.0f, labels);
    });
    EXPECT_EQ(text,
              "1\n00:00:00.040 --> 00:00:10.000\nScene1 \n\n"
              "2\n00:00:10.040 --> 00:00:24.000\nScene1 Scene2 \n\n");
}

TEST(FrameRate, OnlyPlausiblePositiveRatesAreUsable) {
    for (float good : {25.0f, 0.5f, 240.0f, 1000.0f})
        EXPECT_TRUE(shotscene::frameRateUsable(good)) << good;
    // NaN compares false with every number, so a check that only looks for values out of range
    // would let it through.
    for (float bad : {0.0f, -25.0f, 51200.0f, 1.2e6f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(shotscene::frameRateUsable(bad)) << bad;
}

}  // namespace
