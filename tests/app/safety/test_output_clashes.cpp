// Files a run never replaces: the video, another video, another output of
// the same run, a file of the user's, a folder the tool did not make; and
// folders given to options, checked before the analysis.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bad_input.hpp"

namespace {

// Every file below `dir` with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_regular_file() ? fixtures::readFile(entry.path()) : "/";
    return files;
}

// The glob `--stats *.mp4`, a video or another output named for the
// statistics: refused before the analysis, naming the clash, every file as
// it was. (A separate --stats FILE takes only a name ending in .csv.)
TEST(OutputClashes, RefusedBeforeTheAnalysisNamingTheClash) {
    fixtures::TempDir dir;
    const std::string v = dir.file("v.mp4"), w = dir.file("w.mp4"), precious = dir.file("precious.mp4");
    for (const std::string& video : {v, w, precious}) std::filesystem::copy_file(runs::clipPath(), video);
    fixtures::writeFile(dir.file("v_shots.txt"), "earlier\n");
    fixtures::writeFile(dir.file("notes.txt"), "mine\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--stats", v, w}, 255,
         "shotscene: only one video per run (2 were given); --stats FILE takes a name ending in "
         ".csv, --stats=FILE any name\n"},
        {{"--stats", precious, w}, 255,
         "shotscene: only one video per run (2 were given); --stats FILE takes a name ending in "
         ".csv, --stats=FILE any name\n"},
        {{v, w}, 255, "shotscene: only one video per run (2 were given)\n"},
        {{"--stats=" + v, v}, 1,
         "shotscene: --stats \"" + v +
             "\" is the video itself; the run would replace it with its per-frame statistics "
             "(name another file)\n"},
        {{"--stats=" + precious, w}, 1,
         "shotscene: --stats \"" + precious +
             "\" exists and is not a CSV file; the run would replace it (name another file, or "
             "remove it first)\n"},
        {{"--stats=" + dir.file("notes.txt"), w}, 1,
         "shotscene: --stats \"" + dir.file("notes.txt") +
             "\" exists and is not a CSV file; the run would replace it (name another file, or "
             "remove it first)\n"},
        {{"--stats=" + dir.file("v_shots.txt"), v}, 1,
         "shotscene: --stats \"" + dir.file("v_shots.txt") +
             "\" is also the shot list this run writes; name another file\n"},
        {{"--stats=" + dir.file("./sub/../v.edl"), "--edl", v}, 1,
         "shotscene: --stats \"" + dir.file("./sub/../v.edl") +
             "\" is also the edit decision list this run writes; name another file\n"},
        {{"--stats=" + dir.file("v_shots.csv"), "--csv", v}, 1,
         "shotscene: --stats \"" + dir.file("v_shots.csv") +
             "\" is also the shot table this run writes; name another file\n"},
        {{"--stats", dir.file("dir.csv"), v}, 1,
         "shotscene: --stats \"" + dir.file("dir.csv") + "\" exists and is not a file; name another file\n"},
    };
    std::filesystem::create_directory(dir.file("dir.csv"));
    std::filesystem::create_directory(dir.file("sub"));
    const auto before = contents(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> argv = {runs::kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const fixtures::ProcessResult r = fixtures::runProcess(runs::kTool, argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.find("Shot segmentation"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(contents(dir.path()), before);
    }
}

// What a user naming a CSV file means: it is replaced by the statistics.
TEST(OutputClashes, AnExistingCsvFileNamedForTheStatisticsIsReplaced) {
    fixtures::TempDir dir;
    const std::string v = dir.file("v.mp4");
    std::filesystem::copy_file(runs::clipPath(), v);
    for (const std::string& form : {std::string("separate"), std::string("joined")}) {
        const std::string stats = dir.file("old-" + form + ".CSV");
        fixtures::writeFile(stats, "an older table\n");
        const std::vector<std::string> options =
            form == "separate" ? std::vector<std::string>{"--stats", stats}
                               : std::vector<std::string>{"--stats=" + stats};
        const fixtures::ProcessResult r = runs::analyse(v, options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fixtures::readFile(stats).rfind("frame,time,combined", 0), 0u) << form;
    }
}

// A folder that merely has the shape of a run's private folder is the
// user's: a run on the video never removes it, whatever it holds.
TEST(OutputClashes, FoldersTheToolDidNotMakeAreNeverRemoved) {
    struct Case {
        const char* name;
        mode_t mode;
        const char* lockText;  // the file "lock" in it
        const char* other;     // another file in it, "" for none
    };
    const Case cases[] = {
        {"clip.tmp-photos", 0755, "my lock\n", ""},
        {"clip.tmp-photos", 0700, "my lock\n", ""},
        {"clip.tmp-Ab12Cd", 0700, "shotscene run folder\n", "holiday.jpg"},
        {"clip.tmp-Ab12Cd", 0755, "shotscene run folder\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode) + " " + c.other);
        fixtures::TempDir dir;
        const std::string video = dir.file("clip.mp4");
        std::filesystem::copy_file(runs::clipPath(), video);
        const std::string folder = dir.file(c.name);
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), c.mode);
        fixtures::writeFile(folder + "/lock", c.lockText);
        if (*c.other) fixtures::writeFile(folder + "/" + c.other, "picture");
        const auto before = contents(folder);
        const fixtures::ProcessResult r = runs::analyse(video, {});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(contents(folder), before);
    }
}

// Folders given to --save-images and --split-video on another file system:
// one that cannot hold a folder is refused before the analysis; one that
// fills up fails the run at its end with every earlier result as it was.
// The file systems are memory file systems mounted in a namespace of the
// test's own.
TEST(OutputClashes, OptionFoldersOnAnotherFileSystem) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    const std::string full = dir.file("full"), readOnly = dir.file("ro");
    std::filesystem::create_directory(full);
    std::filesystem::create_directory(readOnly);
    std::string script = "mount -t tmpfs -o size=16k tmpfs '" + full + "' || exit 0\n" +
                         "mount -t tmpfs tmpfs '" + readOnly + "' && mount -o remount,ro '" +
                         readOnly + "' || exit 0\necho mounted\n";
    for (const char* suffix : runs::kListSuffixes)
        script += "echo earlier > '" + dir.file(std::string("clip") + suffix) + "'\n";
    const struct {
        std::string option;
        bool beforeAnalysis;
    } cases[] = {
        {"--save-images=" + full + "/stills", false},
        {"--split-video=" + full + "/clips", false},
        {"--save-images=" + readOnly + "/stills", true},
        {"--split-video=" + readOnly, true},
    };
    for (const auto& c : cases)
        script += "echo '== " + c.option + "'\n'" + runs::kTool + "' " + (c.option.rfind("--split", 0) == 0 ? "--copy " : "") + "'" +
                  c.option + "' '" + video + "' 2>&1\necho \"status $?\"\ncat '" + dir.path() +
                  "'/clip_*\nls -A '" + full + "' '" + readOnly + "'\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    const std::string earlier = "status 1\nearlier\nearlier\nearlier\nearlier\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const std::size_t at = r.out.find("== " + c.option + "\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::size_t end = r.out.find("\n== ", at + 1);
        const std::string part = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_NE(part.find(earlier), std::string::npos) << part;
        EXPECT_EQ(part.find("Shot segmentation") == std::string::npos, c.beforeAnalysis) << part;
        if (c.beforeAnalysis)
            EXPECT_NE(part.find("Read-only file system"), std::string::npos) << part;
        else
            EXPECT_NE(part.find("; no file was replaced\n"), std::string::npos) << part;
    }
    EXPECT_NE(r.out.find(dir.file("full") + ":\n\n" + dir.file("ro") + ":\n"), std::string::npos) << r.out;
}

}  // namespace
