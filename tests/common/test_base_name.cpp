#include <gtest/gtest.h>

#include "common/base_name.hpp"

namespace {

struct BaseNameCase {
    const char* path;
    const char* base;
};

TEST(VideoBaseName, CutsTheFileNameAtItsFirstDot) {
    const BaseNameCase cases[] = {
        {"/data/video/clip.mp4", "/data/video/clip"},
        {"C:\\video\\clip.mp4", "C:\\video\\clip"},
        {"clip.part1.mp4", "clip"},
        // Dots in folder names or a leading "./" no longer cut the path.
        {"./clip.mp4", "./clip"},
        {"C:\\my.videos\\clip.mp4", "C:\\my.videos\\clip"},
        {"/home/a/my.videos/clip.mp4", "/home/a/my.videos/clip"},
        {"../clip.mp4", "../clip"},
        // Dots that begin a file name are part of it.
        {"/tmp/.hidden.mp4", "/tmp/.hidden"},
        {".clip", ".clip"},
        // No dot in the file name: the whole path.
        {"/data/video/clip", "/data/video/clip"},
        {"/data/my.videos/clip", "/data/my.videos/clip"},
        {"clip", "clip"},
    };
    for (const BaseNameCase& c : cases) EXPECT_EQ(shotscene::videoBaseName(c.path), c.base) << c.path;
}

// Only '/' separates folders (a backslash is part of a name); a bare name
// is in ".", one at the root in "/".
TEST(BaseName, FileNameAndFolderOfAPath) {
    const struct {
        const char* path;
        const char* file;
        const char* folder;
    } cases[] = {
        {"out/clip", "clip", "out"}, {"/data/a/clip.mp4", "clip.mp4", "/data/a"},
        {"clip", "clip", "."},       {"/clip", "clip", "/"},
        {"out/", "", "out"},         {"C:\\v\\clip", "C:\\v\\clip", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shotscene::fileNameOf(c.path), c.file) << c.path;
        EXPECT_EQ(shotscene::folderOf(c.path), c.folder) << c.path;
    }
}

}  // namespace
