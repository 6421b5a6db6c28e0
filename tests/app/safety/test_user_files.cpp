// The user's files under every output a run writes: a video reached through
// one of the names of the stills or clips is refused before the analysis,
// and a commit that fails part-way puts the earlier set back.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bad_input.hpp"

namespace {

// Every file below `dir` with its size and a digest of its bytes (a link
// as where it leads), short enough to read in a failure.
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string& seen = files[entry.path().string()];
        if (entry.is_symlink()) {
            seen = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            const std::string bytes = fixtures::readFile(entry.path());
            seen =
                std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
        } else {
            seen = "folder";
        }
    }
    return files;
}

// The video under a name the run would write a still or a clip to, later
// in the set than the first name (which alone is known before the analysis):
// the run is refused, naming that file, and the video is as it was.
TEST(UserFiles, AVideoThatIsOneOfTheNumberedNamesIsRefused) {
    struct Case {
        std::vector<std::string> options;
        std::string name;  // the video's real name, in the folder of the run
        bool hardLink;     // "v.mp4" is a hard link to it, not a symbolic one
    };
    const Case cases[] = {
        {{"--split-video"}, "v-shot-0003.mp4", false},
        {{"--split-video", "--split-by", "scenes"}, "v-scene-0002.mp4", false},
        {{"--split-video=DIR/clips"}, "clips/v-shot-0004.mp4", false},
        {{"--save-images"}, "v-shot-0001-1-000010.jpg", false},
        {{"--save-images", "--image-format", "png"}, "v-shot-0002-3-000123.png", true},
        {{"--save-images=DIR/stills"}, "stills/v-shot-0005-2-000090.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        std::filesystem::create_directory(dir.file("clips"));
        std::filesystem::create_directory(dir.file("stills"));
        const std::string real = dir.file(c.name), video = dir.file("v.mp4");
        std::filesystem::copy_file(runs::clipPath(), real);
        if (c.hardLink)
            std::filesystem::create_hard_link(real, video);
        else
            std::filesystem::create_symlink(c.name, video);
        const auto before = contents(dir.path());
        std::vector<std::string> argv = {runs::kTool, "--quiet"};
        for (std::string option : c.options) {
            if (const std::size_t at = option.find("DIR"); at != std::string::npos)
                option.replace(at, 3, dir.path());
            argv.push_back(option);
        }
        argv.push_back(video);
        const fixtures::ProcessResult r = fixtures::runProcess(runs::kTool, argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find("Shot segmentation"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("\"" + real + "\" is the video itself"), std::string::npos) << r.err;
        EXPECT_EQ(contents(dir.path()), before);
        EXPECT_EQ(fixtures::readFile(real), fixtures::readFile(runs::clipPath()));
    }
}

// A rename that fails part-way through the commit (here made to fail on
// the third clip): the files already replaced are put back, the new ones
// removed, and the message says so; every earlier file is as it was.
TEST(UserFiles, ACommitFailingPartWayPutsTheEarlierSetBack) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string video = dir.file("v.avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    std::filesystem::create_directory(dir.file("clips"));
    for (const char* suffix : runs::kListSuffixes)
        fixtures::writeFile(dir.file(std::string("v") + suffix), "earlier\n");
    fixtures::writeFile(dir.file("clips/v-shot-0001.mp4"), "earlier clip\n");
    const auto before = contents(dir.path());
    // A sanitizer build wants its runtime loaded first; the library is not.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
    const fixtures::ProcessResult r = fixtures::runProcess(
        "/usr/bin/env", {"/usr/bin/env", "LD_PRELOAD=" + std::string(FAILING_RENAME_LIBRARY),
                         "ASAN_OPTIONS=" + asanOptions, "SHOTSCENE_TEST_FAIL_RENAME=-shot-0003.mp4",
                         runs::kTool, "--quiet", "--copy", "--split-video=" + dir.file("clips"), video});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write \"" + dir.file("clips/v-shot-0003.mp4") + "\": Input/output error"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the earlier files were put back: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"" + dir.file("v_shots.txt") + "\""), std::string::npos) << r.err;
    EXPECT_EQ(contents(dir.path()), before);
}

// --split-video on a nearly full disk: ffmpeg can exit 0 after its last
// write failed, leaving a clip without its index. Each run is made with a
// little less room than the one before, on a memory file system of the
// test's own: every run either succeeds with complete clips or fails,
// leaving the complete clips of the first run as they were.
TEST(UserFiles, ClipsCutOnANearlyFullDiskAreCheckedBeforeTheyReplaceAnything) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    fixtures::TempDir dir;
    const std::string source = dir.file("source.mp4"), disk = dir.file("disk");
    // Two shots of 50 frames, small enough that a clip is a few kilobytes.
    ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi",
                             "-i", "smptebars=size=160x120:rate=25:duration=2", "-filter_complex",
                             "[0][1]concat=n=2,format=yuv420p", source}));
    std::filesystem::create_directory(disk);
    std::string script =
        "mount -t tmpfs -o size=2m tmpfs '" + disk + "' || exit 0\necho mounted\ncd '" + disk + "' && cp '" +
        source + "' v.mp4\n'" + runs::kTool +
        "' --quiet --split-video v.mp4 2>&1\necho \"status $?\"\nmkdir first && cp v-shot-* first/\n";
    // Kilobytes left free for each run: from too little for the lists to
    // enough for every clip.
    for (int free = 16; free <= 48; free += 2)
        script +=
            "echo '== " + std::to_string(free) +
            "'\nrm -f fill\n"
            "dd if=/dev/zero of=fill bs=1k count=$(($(df -k --output=avail . | tail -1) - " +
            std::to_string(free) + ")) 2>/dev/null\n'" + runs::kTool +
            "' --quiet --split-video v.mp4 2>&1\necho \"status $?\"\n"
            "for c in v-shot-*; do echo \"$c $(" +
            bad::kFfprobe +
            " -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 $c 2>&1)\"; done\n"
            "cmp -s v-shot-0001.mp4 first/v-shot-0001.mp4 && cmp -s v-shot-0002.mp4 first/v-shot-0002.mp4 "
            "&& echo earlier\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    ASSERT_NE(r.out.find("Completed!\nstatus 0\n"), std::string::npos) << r.out;
    int clipFailures = 0;
    for (std::size_t at = r.out.find("\n== "); at != std::string::npos;) {
        const std::size_t end = r.out.find("\n== ", at + 1);
        const std::string part =
            r.out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
        at = end;
        SCOPED_TRACE(part);
        EXPECT_NE(part.find("v-shot-0001.mp4 50\nv-shot-0002.mp4 50\n"), std::string::npos);
        if (part.find("status 0\n") == std::string::npos) {
            EXPECT_NE(part.find("status 1\n"), std::string::npos);
            EXPECT_NE(part.find("\nearlier\n"), std::string::npos);
            clipFailures += part.find("made, but") != std::string::npos;
        }
    }
    // The room ran out while a clip was written in at least one run.
    EXPECT_GT(clipFailures, 0) << r.out;
}

// A picture as ffmpeg decodes it (its first frame), shrunk to 8x6 grey
// values: enough to tell two different pictures apart.
std::string tinyGrey(const std::vector<std::string>& input) {
    std::vector<std::string> argv = {bad::kFfmpeg, "-nostdin", "-v", "error"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(),
                {"-frames:v", "1", "-vf", "scale=8:6", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    return fixtures::runProcess(bad::kFfmpeg, argv).out;
}

int greyDistance(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1 << 20;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return most;
}

// A video named like a numbered pattern beside a file the pattern would
// name: the clip is cut from the video itself, as the analysis read it.
TEST(UserFiles, ClipsAreCutFromTheVideoNamedNotFromAPattern) {
    if (!bad::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const struct {
        const char* video;
        const char* other;  // the file the name would give as a pattern
    } cases[] = {{"lit%d.png", "lit1.png"}, {"take%03d.png", "take001.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        fixtures::TempDir dir;
        const std::string video = dir.file(c.video), other = dir.file(c.other);
        const std::string made = dir.file("made.png");
        ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", made}));
        std::filesystem::rename(made, video);
        ASSERT_TRUE(bad::ffmpeg({"-f", "lavfi", "-i", "smptebars=size=64x48", "-frames:v", "1", other}));
        const fixtures::ProcessResult r = runs::analyse(video, {"--quiet", "--split-video"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string base = video.substr(0, video.size() - 4);
        const std::string clip = tinyGrey({"-i", "file:" + base + "-shot-0001.mp4"});
        EXPECT_LT(greyDistance(clip, tinyGrey({"-pattern_type", "none", "-i", "file:" + video})), 16);
        EXPECT_GT(greyDistance(clip, tinyGrey({"-i", "file:" + other})), 16);
    }
}

// A name holding a backslash is one file name under -o, so a video with
// it never takes the results of the video named by its tail; two videos of
// one name under one -o are told apart by another -o, not by the one in use.
TEST(UserFiles, BackslashesStayInNamesUnderAnOutputFolder) {
    fixtures::TempDir dir;
    const std::string slashed = dir.file("a\\b.avi"), plain = dir.file("b.avi"), out = dir.file("out");
    std::filesystem::copy_file(runs::clipPath(), slashed);
    std::filesystem::copy_file(runs::clipPath(), plain);
    std::filesystem::create_directory(dir.file("x"));
    std::filesystem::create_directory(dir.file("y"));
    std::filesystem::copy_file(runs::clipPath(), dir.file("x/c.avi"));
    std::filesystem::copy_file(runs::clipPath(), dir.file("y/c.avi"));
    const struct {
        std::string video;
        std::string err;
    } steps[] = {
        {plain, ""},
        {slashed, ""},
        {dir.file("x/c.avi"), ""},
        {dir.file("y/c.avi"), "shotscene: warning: the results replaced were written for another video, \"" +
                                  dir.file("x/c.avi") + "\", whose name also gives \"" + out +
                                  "/c\" (another --output-dir for one of them keeps the results of both)\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.video);
        const fixtures::ProcessResult r = runs::analyse(s.video, {"--quiet", "-o", out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, s.err);
    }
    EXPECT_EQ(bad::entries(out), (std::vector<std::string>{
                                     "a\\b_scenes.srt", "a\\b_scenes.txt", "a\\b_shots.srt", "a\\b_shots.txt",
                                     "b_scenes.srt", "b_scenes.txt", "b_shots.srt", "b_shots.txt",
                                     "c_scenes.srt", "c_scenes.txt", "c_shots.srt", "c_shots.txt"}));
}

// Stills going to another file system are copied beside their final
// names first. A copy that meets a full disk says so (not "Input/output
// error"); a copy left by a run that was killed (its process gone) is
// removed by the next run there, and one of a live run is left alone. The
// file systems are memory file systems mounted in a namespace of the test's
// own.
TEST(UserFiles, CopiesOntoAnotherFileSystem) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi"), full = dir.file("full"), roomy = dir.file("roomy");
    std::filesystem::copy_file(runs::clipPath(), video);
    std::filesystem::create_directory(full);
    std::filesystem::create_directory(roomy);
    // A process id above any the system gives is one no process has.
    const std::string stale = ".shotscene-2147483647-AbCdEf";
    const std::string script =
        "mount -t tmpfs -o size=16k tmpfs '" + full + "' && mount -t tmpfs tmpfs '" + roomy +
        "' || exit 0\necho mounted\nmkdir '" + roomy + "/stills'\n: > '" + roomy + "/stills/" + stale +
        "'\n: > '" + roomy + "/stills/.shotscene-'$$'-XyZ123'\n'" + runs::kTool +
        "' --quiet --save-images='" + full + "/stills' '" + video + "' 2>&1\necho \"status $?\"\n'" +
        runs::kTool + "' --quiet --save-images='" + roomy + "/stills' '" + video +
        "' 2>&1\necho \"status $?\"\nls -A '" + roomy + "/stills' | grep shotscene\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_NE(r.out.find(": No space left on device; no file was replaced\nstatus 1\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Input/output error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status 0\n.shotscene-"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(stale), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-XyZ123\n"), std::string::npos) << r.out;
}

// Ctrl-C (or another ending signal) removes the folders -o made for the
// run, as a failure does; a folder that was there before stays.
TEST(UserFiles, AnInterruptRemovesTheFoldersTheRunMade) {
    fixtures::TempDir dir;
    const std::string video = dir.file("long.avi");
    bad::writeLongVideo(video);
    std::filesystem::create_directory(dir.file("there"));
    const struct {
        std::string outputDir;
        std::string gone;  // "" when every folder stays
    } cases[] = {
        {dir.file("new/deeper"), dir.file("new")},
        {dir.file("there/new"), dir.file("there/new")},
        {dir.file("there"), ""},
    };
    for (const int signal : {SIGINT, SIGTERM})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.outputDir + " " + strsignal(signal));
            const pid_t pid = bad::startTool({runs::kTool, "--threads", "1", "-o", c.outputDir, video});
            ASSERT_GT(pid, 0);
            // The folder is made first, then the private folder in it.
            for (int wait = 0; wait < 30000 && !std::filesystem::is_directory(c.outputDir); ++wait)
                usleep(1000);
            EXPECT_TRUE(bad::awaitPrivateFolders(c.outputDir));
            kill(pid, signal);
            const int status = bad::waitStatus(pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            if (!c.gone.empty()) {
                EXPECT_FALSE(std::filesystem::exists(c.gone));
            }
            EXPECT_TRUE(std::filesystem::is_directory(dir.file("there")));
            EXPECT_EQ(bad::entries(dir.path()), (std::vector<std::string>{"long.avi", "there"}));
        }
}

}  // namespace
