/*
 * Feeds short texts and small temporary files to the shot list and scene list readers and compares
 * the parsed records field by field. The shot list cases run from one table of texts and expected
 * records, while the file tests cover the overloads that take a path and report success as a bool.
 * A shot list yields an additional end record when its last line is closed by a line feed; a scene
 * list yields just its lines.
 */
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
    std::vector<ShotEntry> records;
};

// The last number read fills whatever is still open. After "49 73" and a line feed a new record
// begins with nothing to read, so it becomes five times 73; after "1 100 25" without a line feed
// the two open fields become 25.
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
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // table's size.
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
    // Two lines and the end record make three.
    EXPECT_EQ(table.size(), 3u);
}

TEST(ReadSceneList, KeepsFirstTwoNumbersOfEachLine) {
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
    // Starts with one span, so the final check proves that a failed read empties the vector.
    std::vector<scenes::SceneSpan> spans(1);
    EXPECT_FALSE(scenes::readSceneList(dir.file("none_scenes.txt"), spans));
    EXPECT_TRUE(spans.empty());
}

}  // namespace
