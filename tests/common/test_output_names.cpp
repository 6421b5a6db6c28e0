// The one table of the files a run writes: every output has exactly one row,
// and no two rows can give the same name.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/output_names.hpp"

namespace {

using shotscene::Output;

// Looking up a row's own output must lead back to that very row, compared by address, so two rows
// for one output would fail: the lookup can return only one of them.
TEST(OutputNames, EveryOutputHasOneRowAndNoTwoSuffixRowsShareAName) {
    std::set<std::string> suffixes;
    for (const shotscene::OutputName& row : shotscene::kOutputNames) {
        EXPECT_EQ(&shotscene::outputName(row.output), &row) << row.what;
        if (row.form == shotscene::NameForm::Suffix) {
            // The second member of what insert returns is false when the suffix is already in the
            // set, so a repeat fails at its later row.
            EXPECT_TRUE(suffixes.insert(row.suffix).second) << row.suffix;
        }
    }
}

// Number widths are arguments: 7 at width 4 becomes 0007, 431 at width 6 becomes 000431, and 12345
// exactly fills width 5.
TEST(OutputNames, NamesAsTheRunWritesThem) {
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {shotscene::outputPath("out/clip", Output::ShotList), "out/clip_shots.txt"},
        {shotscene::outputPath("out/clip", Output::SceneSubtitles), "out/clip_scenes.srt"},
        {shotscene::outputPath("clip", Output::Otio), "clip.otio"},
        {shotscene::stillPath("d/clip", false, 7, 4, 2, 431, 6, "jpg"), "d/clip-shot-0007-2-000431.jpg"},
        {shotscene::stillPath("clip", true, 12345, 5, 1, 9, 6, "png"), "clip-scene-12345-1-000009.png"},
        {shotscene::clipPath("clip", false, 7, 4), "clip-shot-0007.mp4"},
        {shotscene::clipPath("clip", true, 3, 4), "clip-scene-0003.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
