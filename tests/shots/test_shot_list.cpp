// The bytes of the shot list and the shot subtitle file.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shots/shot_list.hpp"
#include "support/fixtures.hpp"

namespace {

using shots::ShotRecord;

using shots::shotsEndingAt;

// 1000 frames at 25 fps with cuts after frames 250 and 600.
TEST(ShotList, ThousandFrameExample) {
    const std::vector<ShotRecord> shots = shotsEndingAt({250, 600, 1000});
    EXPECT_EQ(fixtures::capturedOutput([&](std::FILE* f) { shots::writeShotList(f, shots); }),
              "1 250 63 125 187\n"
              "251 600 338 425 512\n"
              "601 1000 700 799 898\n");
    EXPECT_EQ(fixtures::capturedOutput([&](std::FILE* f) { shots::writeShotSubtitles(f, shots, 25.0f); }),
              "1\n00:00:00.040 --> 00:00:10.000\nShot1 \n\n"
              "2\n00:00:10.040 --> 00:00:24.000\nShot1 Shot2 \n\n"
              "3\n00:00:24.040 --> 00:00:40.000\nShot1 Shot2 Shot3 \n\n");
}

// Short shots have all keyframes at the first frame; from five frames on
// they spread out.
TEST(ShotList, WritesKeyframesOfShortShots) {
    std::vector<ShotRecord> shots(3);
    shots[0].first = 5, shots[0].last = 5;
    shots[1].first = 10, shots[1].last = 13;
    shots[2].first = 10, shots[2].last = 14;
    for (ShotRecord& s : shots) shots::placeKeyframes(s);
    EXPECT_EQ(fixtures::capturedOutput([&](std::FILE* f) { shots::writeShotList(f, shots); }),
              "5 5 5 5 5\n10 13 10 10 10\n10 14 11 12 13\n");
}

TEST(ShotList, EmptyListWritesNothing) {
    EXPECT_EQ(fixtures::capturedOutput([](std::FILE* f) { shots::writeShotList(f, {}); }), "");
    EXPECT_EQ(fixtures::capturedOutput([](std::FILE* f) { shots::writeShotSubtitles(f, {}, 25.0f); }), "");
}

// The label of each entry: the entry's group of five, up to itself.
TEST(ShotSubtitles, LabelsRunInGroupsOfFive) {
    std::vector<int> lasts;
    for (int k = 1; k <= 12; ++k) lasts.push_back(10 * k);
    const std::string text = fixtures::capturedOutput(
        [&](std::FILE* f) { shots::writeShotSubtitles(f, shotsEndingAt(lasts), 25.0f); });

    // Entries are "n\ntime line\nlabel\n\n"; the third line is the label.
    std::vector<std::string> labels;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\n\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string entry = text.substr(pos, end - pos);
        labels.push_back(entry.substr(entry.rfind('\n') + 1));
        pos = end + 2;
    }
    ASSERT_EQ(labels.size(), 12u);
    EXPECT_EQ(labels[0], "Shot1 ");
    EXPECT_EQ(labels[4], "Shot1 Shot2 Shot3 Shot4 Shot5 ");
    EXPECT_EQ(labels[5], "Shot6 ");
    EXPECT_EQ(labels[6], "Shot6 Shot7 ");
    EXPECT_EQ(labels[9], "Shot6 Shot7 Shot8 Shot9 Shot10 ");
    EXPECT_EQ(labels[10], "Shot11 ");
    EXPECT_EQ(labels[11], "Shot11 Shot12 ");
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
