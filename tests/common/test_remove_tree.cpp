#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/remove_tree.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// A folder with files, a subfolder and links, removed through its parent's
// descriptor after the parent was renamed: everything in it goes, what the
// links point to stays.
TEST(RemoveTree, RemovesThroughTheParentEvenAfterARename) {
    fixtures::TempDir dir;
    fs::create_directories(dir.file("parent/run/sub/deeper"));
    fs::create_directory(dir.file("elsewhere"));
    ASSERT_TRUE(fixtures::writeFile(dir.file("elsewhere/keep.txt"), "keep\n"));
    ASSERT_TRUE(fixtures::writeFile(dir.file("parent/run/a.txt"), "a\n"));
    ASSERT_TRUE(fixtures::writeFile(dir.file("parent/run/sub/deeper/b.txt"), "b\n"));
    fs::create_directory_symlink(dir.file("elsewhere"), dir.file("parent/run/link"));
    fs::create_symlink(dir.file("elsewhere/keep.txt"), dir.file("parent/run/sub/file-link"));
    ASSERT_TRUE(fixtures::writeFile(dir.file("parent/beside.txt"), "beside\n"));

    const int parentFd = open(dir.file("parent").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parentFd, 0);
    fs::rename(dir.file("parent"), dir.file("renamed"));
    shotscene::removeTreeAt(parentFd, "run");
    shotscene::removeTreeAt(parentFd, "missing");  // nothing there: nothing happens
    close(parentFd);

    EXPECT_FALSE(fs::exists(dir.file("renamed/run")));
    EXPECT_EQ(fixtures::readFile(dir.file("renamed/beside.txt")), "beside\n");
    EXPECT_EQ(fixtures::readFile(dir.file("elsewhere/keep.txt")), "keep\n");
}

}  // namespace
