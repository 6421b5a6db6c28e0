// -o / --output-dir: the outputs go into the folder, named by the video's
// file name; a folder that cannot take them stops the run before analysis.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/app/analysis_runs.hpp"

namespace {

namespace fs = std::filesystem;

// The names of the entries of a folder, sorted.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputDir, OutputsLandInTheFolderAsTheyWouldNextToTheVideo) {
    fixtures::TempDir source;
    const std::string video = source.file("talk.part1.avi");
    fs::create_symlink(runs::clipPath(), video);
    const fixtures::ProcessResult plain = runs::analyse(video, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> expected;
    for (const char* suffix : runs::kListSuffixes) {
        expected.push_back(fixtures::readFile(source.file(std::string("talk") + suffix)));
        fs::remove(source.file(std::string("talk") + suffix));
    }

    fixtures::TempDir out;
    const std::vector<std::vector<std::string>> spellings = {
        {"-o", out.path()}, {"--output-dir", out.path()}, {"--output-dir=" + out.path() + "/"}};
    for (const auto& options : spellings) {
        SCOPED_TRACE(options.front());
        const fixtures::ProcessResult r = runs::analyse(video, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(entries(out.path()),
                  (std::vector<std::string>{"talk_scenes.srt", "talk_scenes.txt", "talk_shots.srt",
                                            "talk_shots.txt"}));
        for (std::size_t f = 0; f < expected.size(); ++f) {
            const std::string path = out.file(std::string("talk") + runs::kListSuffixes[f]);
            EXPECT_EQ(fixtures::readFile(path), expected[f]) << path;
            fs::remove(path);
        }
        EXPECT_EQ(entries(source.path()), std::vector<std::string>{"talk.part1.avi"});
    }
}

TEST(OutputDir, UnusableFolderStopsTheRunBeforeAnalysis) {
    fixtures::TempDir source;
    const std::string video = source.file("clip.avi");
    fs::create_symlink(runs::clipPath(), video);
    const std::string file = source.file("notes.txt");
    ASSERT_TRUE(fixtures::writeFile(file, "x\n"));
    struct Case {
        std::string dir;
        std::string video;
        const char* says;
    };
    const Case cases[] = {
        {file, video, "is not a folder"},
        {file + "/sub", video, "notes.txt/sub"},
        // Checked before the video is opened: no "Can not load video file".
        {file, source.file("no-such-video.avi"), "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const fixtures::ProcessResult r = runs::analyse(c.video, {"-o", c.dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("\"" + c.dir + "\""), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(entries(source.path()), (std::vector<std::string>{"clip.avi", "notes.txt"}));
    }
}

// A folder that does not exist is made, with the folders above it, as
// --save-images=DIR makes its own; but only for a video that is there, and
// a run that fails leaves none behind.
TEST(OutputDir, MissingFolderIsMade) {
    fixtures::TempDir source;
    const std::string video = source.file("clip.avi");
    fs::create_symlink(runs::clipPath(), video);
    for (const std::string& dir : {source.file("new"), source.file("made/with/parents")}) {
        SCOPED_TRACE(dir);
        const fixtures::ProcessResult r = runs::analyse(video, {"-o", dir});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"clip_scenes.srt", "clip_scenes.txt", "clip_shots.srt",
                                                          "clip_shots.txt"}));
    }
    // No video: nothing is made, and the video is what is reported.
    const fixtures::ProcessResult missing = runs::analyse(source.file("no-such-video.avi"), {"-o", source.file("never")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "Can not load video file\n");
    EXPECT_FALSE(fs::exists(source.file("never")));
    // A run that fails (a video FFmpeg cannot read) removes the folders it made.
    ASSERT_TRUE(fixtures::writeFile(source.file("notes.mp4"), "not a video\n"));
    const fixtures::ProcessResult failed = runs::analyse(source.file("notes.mp4"), {"-o", source.file("gone/too")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(fs::exists(source.file("gone")));
}

}  // namespace

namespace {

// A video reached through /dev/ or /proc/ (standard input redirected from a
// file, a descriptor's entry) would have its results written among the
// system's entries: the run asks for --output-dir, and runs with it.
TEST(OutputDir, VideoThroughDevOrProcNeedsTheOption) {
    const struct {
        const char* path;
        const char* through;
        const char* name;  // the results' file-name part
    } cases[] = {
        {"/dev/stdin", "/dev/", "stdin"},
        {"/dev/fd/0", "/dev/", "0"},
        {"/proc/self/fd/0", "/proc/", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fixtures::TempDir out;
        auto runWith = [&](const std::string& options) {
            return fixtures::runProcess(
                "/bin/sh", {"sh", "-c",
                            "exec \"$0\" " + options + " " + c.path + " < \"$1\"", runs::kTool,
                            runs::clipPath()});
        };
        const fixtures::ProcessResult refused = runWith("");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, std::string("shotscene: \"") + c.path + "\" is reached through " +
                                   c.through +
                                   ", where its results cannot be written: --output-dir DIR "
                                   "chooses a folder for them\n");
        EXPECT_FALSE(fs::exists(std::string("/dev/") + c.name + "_shots.txt"));

        const fixtures::ProcessResult r = runWith("-o '" + out.path() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(entries(out.path()).size(), 4u);
        EXPECT_TRUE(fs::exists(out.file(std::string(c.name) + "_scenes.srt")));
    }
}

}  // namespace
