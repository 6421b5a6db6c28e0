/*
 * Feeds short texts, mostly from memory, to the scene stage's list readers and compares the
 * records they give with expected ones. Shot lists are checked against a table of written-out
 * cases, then against the table built directly from shot numbers, so both ways into the scene
 * stage must agree. Scene lists are checked for the two numbers kept from a line. Both file
 * readers must also return false and leave an empty result when the file is missing.
 */
#include <cstdio>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "scenes/list_readers.hpp"
#include "support/fixtures.hpp"

namespace {

using scenes::ShotEntry;

struct ShotTableCase {
    const char* name;
    const char* text;
    // Expected records in reading order, with the end record included where the text gives one.
    std::vector<ShotEntry> records;
};

// The end record is the last number read, five times over: a list ending in 73 and a line feed
// gives 73 in all fields. Further blank lines add no second one, and a line broken off by text
// gives neither a record nor an end record.
const ShotTableCase kShotTableCases[] = {
    {"one line with its line feed gives the end record", "1 100 25 49 73\n",
     {{1, 100, 25, 49, 73}, {73, 73, 73, 73, 73}}},
    {"two lines", "1 100 25 49 73\n101 200 125 149 173\n",
     {{1, 100, 25, 49, 73}, {101, 200, 125, 149, 173}, {173, 173, 173, 173, 173}}},
    {"no final line feed, no end record", "1 100 25 49 73\n101 200 125 149 173",
     {{1, 100, 25, 49, 73}, {101, 200, 125, 149, 173}}},
    {"blank lines and blanks after the last line", "1 100 25 49 73\n\n \n\t\n",
     {{1, 100, 25, 49, 73}, {73, 73, 73, 73, 73}}},
    {"a short last line is completed with its last number", "1 100 25",
     {{1, 100, 25, 25, 25}}},
    {"empty", "", {}},
    {"white space only", "\n \n", {}},
    {"text that is not a number", "shots\n", {}},
    {"text after a line ends the reading there", "1 100 25 49 73\n101 200 x 149 173\n",
     {{1, 100, 25, 49, 73}}},
};

TEST(ReadShotTable, CountsAndEndRecord) {
    for (const ShotTableCase& c : kShotTableCases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        const scenes::ShotTable table = scenes::readShotTable(in);
        // Stops the test on a mismatch, since the loop indexes the expected records by the table's
        // size.
        ASSERT_EQ(table.size(), c.records.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const ShotEntry& got = table[i];
            const ShotEntry& want = c.records[i];
            EXPECT_EQ(std::vector<float>({got.first, got.last, got.key1, got.key2, got.key3}),
                      std::vector<float>({want.first, want.last, want.key1, want.key2, want.key3}))
                << "record " << i;
        }
    }
}

TEST(ReadShotTable, FromFileAndMissingFile) {
    fixtures::TempDir dir;
    scenes::ShotTable table;
    EXPECT_FALSE(scenes::readShotTable(dir.file("missing_shots.txt"), table));
    EXPECT_TRUE(table.empty());

    const std::string path = dir.file("clip_shots.txt");
    ASSERT_TRUE(fixtures::writeFile(path, "1 100 25 49 73\n101 200 125 149 173\n"));
    ASSERT_TRUE(scenes::readShotTable(path, table));
    // Two shots and the end record from the final line feed.
    EXPECT_EQ(table.size(), 3u);
}

// The scene stage takes the shot stage's shots in memory as it read them
// back from their shot list: each number as the float the file's digits
// read as (past 2^24 not every integer is one), and the end record.
TEST(ShotTableOf, IsTheTableTheShotListReadsBackAs) {
    // The third case crosses 2^24: as floats, 16777217 becomes 16777216 and 33554435 becomes
    // 33554436. The fourth reaches the largest int, which rounds up to 2147483648.
    const std::vector<std::vector<scenes::ShotNumbers>> cases = {
        {{1, 250, 63, 125, 187}},
        {{1, 100, 25, 49, 73}, {101, 200, 125, 149, 173}, {201, 201, 201, 201, 201}},
        {{1, 16777216, 4194304, 8388608, 12582912}, {16777217, 33554435, 20971521, 25165825, 29360131}},
        {{2147483000, 2147483647, 2147483100, 2147483200, 2147483647}},
        {},
    };
    for (const std::vector<scenes::ShotNumbers>& shots : cases) {
        std::string text;
        for (const scenes::ShotNumbers& n : shots) {
            char line[80];
            // Five ints of at most 11 characters, four spaces, the line feed and the terminator
            // need 61 bytes, so the line is never cut short.
            std::snprintf(line, sizeof line, "%d %d %d %d %d\n", n[0], n[1], n[2], n[3], n[4]);
            text += line;
        }
        SCOPED_TRACE(text);
        std::istringstream in(text);
        const scenes::ShotTable read = scenes::readShotTable(in);
        const scenes::ShotTable held = scenes::shotTableOf(shots);
        ASSERT_EQ(held.size(), read.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(
                std::vector<float>({held[i].first, held[i].last, held[i].key1, held[i].key2, held[i].key3}),
                std::vector<float>({read[i].first, read[i].last, read[i].key1, read[i].key2, read[i].key3}))
                << "record " << i;
    }
}

TEST(ReadSceneList, KeepsFirstTwoNumbersOfEachLine) {
    // The last line has no line feed and must still give a span.
    std::istringstream in("1 300 25 73 149 225 249\n301 500 325 349 373 425 449\n"
                          "501 600 525 549 573 0 0");
    const std::vector<scenes::SceneSpan> spans = scenes::readSceneList(in);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].first, 1.0f);
    EXPECT_EQ(spans[0].last, 300.0f);
    EXPECT_EQ(spans[1].first, 301.0f);
    EXPECT_EQ(spans[1].last, 500.0f);
    EXPECT_EQ(spans[2].first, 501.0f);
    EXPECT_EQ(spans[2].last, 600.0f);
}

TEST(ReadSceneList, MissingFileGivesNoSpans) {
    fixtures::TempDir dir;
    // Starts with one span, so the empty check below shows that a failed read clears old contents.
    std::vector<scenes::SceneSpan> spans(1);
    EXPECT_FALSE(scenes::readSceneList(dir.file("none_scenes.txt"), spans));
    EXPECT_TRUE(spans.empty());
}

}  // namespace
