/*
 * Writes through an output file object and checks what stands under the final name before a
 * commit, after one, and when none is made. Text goes in through a C stream and replaces the old
 * file only when commit succeeds. Inner blocks end the object's life before the folder is
 * examined, so its destructor has run by then.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/output_file.hpp"
#include "support/fixtures.hpp"

namespace {

TEST(OutputFile, ReplacesOnlyOnCommit) {
    fixtures::TempDir dir;
    const std::string path = dir.file("list.txt");
    { std::ofstream(path) << "old\n"; }
    {
        shotscene::OutputFile out(path, true);
        ASSERT_TRUE(out.isOpen()) << out.error();
        std::fputs("new\n", out.get());
        EXPECT_EQ(fixtures::readFile(path), "old\n");  // not yet in place
        ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(fixtures::readFile(path), "new\n");
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // Counting the entries catches a temporary file left under whatever name it was given.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(OutputFile, AbandonedFileLeavesTheOldOneAndNoTemporary) {
    fixtures::TempDir dir;
    const std::string path = dir.file("list.txt");
    { std::ofstream(path) << "old\n"; }
    {
        shotscene::OutputFile out(path, true);
        // No commit follows, so the end of the block must discard this text.
        std::fputs("partial", out.get());
    }
    EXPECT_EQ(fixtures::readFile(path), "old\n");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(OutputFile, UnwritableFolderNamesTheFile) {
    shotscene::OutputFile out("/nonexistent-folder/clip_shots.txt", true);
    EXPECT_FALSE(out.isOpen());
    EXPECT_NE(out.error().find("/nonexistent-folder/clip_shots.txt"), std::string::npos);
    // A commit after a failed open has to report failure too.
    EXPECT_FALSE(out.commit());
}

}  // namespace
