// Where and how a run leaves its files: folders it cannot write, earlier
// results, awkward file names and several runs at once on one video.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cstring>
#include <thread>

#include "app/bad_input.hpp"

extern char** environ;

namespace {

using bad::entries;

std::string listsOf(const std::string& base) {
    std::string all;
    for (const char* suffix : runs::kListSuffixes) all += fixtures::readFile(base + suffix) + "\f";
    return all;
}

// The clip's lists from a plain run, for comparing other runs with.
const std::string& referenceLists() {
    static const std::string lists = [] {
        fixtures::TempDir dir;
        const std::string video = dir.file("clip.avi");
        std::filesystem::copy_file(runs::clipPath(), video);
        EXPECT_EQ(runs::analyse(video, {}).status, 0);
        return listsOf(dir.file("clip"));
    }();
    return lists;
}

TEST(OutputSafety, FolderThatCannotBeWrittenFailsBeforeTheAnalysis) {
    namespace fs = std::filesystem;
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    fs::copy_file(runs::clipPath(), video);
    fs::create_directory(dir.file("out"));
    // Readable and searchable, writable by nobody (the owner too, for runs
    // that are not root); writable again at the end, so the folder can go.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    for (const std::string& d : {dir.file("out"), dir.path()}) fs::permissions(d, readOnly);
    struct Writable {
        std::vector<std::string> folders;
        ~Writable() {
            for (const std::string& d : folders) fs::permissions(d, fs::perms::owner_write, fs::perm_options::add);
        }
    } restore{{dir.path(), dir.file("out")}};
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{}, "cannot create files in folder \"" + dir.path() + "\": Permission denied"},
        {{"-o", dir.file("out")}, "cannot write into output folder \"" + dir.file("out") + "\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {runs::kTool};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(video);
        argv = bad::unprivileged(argv);
        if (argv.empty()) GTEST_SKIP() << "running as root without setpriv";
        if (!bad::unprivilegedCanReach(dir.path()))
            GTEST_SKIP() << "temporary folder closed to others";
        const fixtures::ProcessResult r = fixtures::runProcess(argv.front(), argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        bad::expectOneLineNaming(r.err, dir.path());
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"clip.avi", "out"}));
        EXPECT_TRUE(entries(dir.file("out")).empty());
    }
}

// A failed run replaces none of the earlier files, not even those it had
// completed; a successful one replaces them all.
TEST(OutputSafety, EarlierResultsSurviveAFailedRun) {
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    for (const char* suffix : runs::kListSuffixes)
        ASSERT_TRUE(fixtures::writeFile(dir.file("clip") + suffix, "earlier\n"));
    // The last file the run would write is blocked by a folder of its name.
    std::filesystem::create_directories(dir.file("clip_scenes.csv/keep"));

    const fixtures::ProcessResult failed = runs::analyse(video, {"--csv"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(dir.file("clip_scenes.csv")), std::string::npos) << failed.err;
    for (const char* suffix : runs::kListSuffixes)
        EXPECT_EQ(fixtures::readFile(dir.file("clip") + suffix), "earlier\n") << suffix;
    EXPECT_FALSE(std::filesystem::exists(dir.file("clip_shots.csv")));

    const fixtures::ProcessResult done = runs::analyse(video, {});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(listsOf(dir.file("clip")), referenceLists());
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"clip.avi", "clip_scenes.csv", "clip_scenes.srt",
                                        "clip_scenes.txt", "clip_shots.srt", "clip_shots.txt"}));
}

// A disk that fills up during the run: the run fails naming the file, and
// the earlier results and the folder stay as they were. The full disk is a
// small memory file system mounted in a namespace of the test's own, so the
// checks run inside it too.
TEST(OutputSafety, FullDiskKeepsEarlierResults) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    fixtures::TempDir dir;
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    constexpr std::uintmax_t kPage = 4096;
    const std::uintmax_t videoPages = (std::filesystem::file_size(runs::clipPath()) + kPage - 1) / kPage;
    // Room for the video and the four earlier lists, a page each, and no more.
    const std::string size = std::to_string((videoPages + 4) * kPage / 1024) + "k";
    std::string script = "mount -t tmpfs -o size=" + size + " tmpfs '" + disk + "' || exit 0\n" +
                         "echo mounted\n" + "cp '" + runs::clipPath() + "' '" + disk + "/clip.avi'\n";
    for (const char* suffix : runs::kListSuffixes)
        script += "echo earlier > '" + disk + "/clip" + suffix + "'\n";
    script += "'" + runs::kTool + "' '" + disk + "/clip.avi' 2>&1\n" + "echo \"status $?\"\n" +
              "cat '" + disk + "'/clip_*\n" + "ls -A '" + disk + "'\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_NE(r.out.find("shotscene: cannot write \"" + disk + "/clip_shots.txt\": No space left on device\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("status 1\nearlier\nearlier\nearlier\nearlier\n"
                         "clip.avi\nclip_scenes.srt\nclip_scenes.txt\nclip_shots.srt\nclip_shots.txt\n"),
              std::string::npos)
        << r.out;
}

// The per-frame data a run keeps in temporary files, when the temporary
// folder is full: the run reads the video again instead, with the same lists.
TEST(OutputSafety, FullTemporaryFolderGivesTheSameLists) {
    const std::string unshare = "/usr/bin/unshare";
    if (access(unshare.c_str(), X_OK) != 0) GTEST_SKIP() << "unshare not installed";
    fixtures::TempDir dir;
    const std::string scratch = dir.file("scratch");
    std::filesystem::create_directory(scratch);
    const std::string video = dir.file("clip.avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    const std::string script = "mount -t tmpfs -o size=4k tmpfs '" + scratch + "' || exit 0\n" +
                               "echo mounted\n" + "TMPDIR='" + scratch + "' '" + runs::kTool +
                               "' --threads 4 '" + video + "' >/dev/null\n" + "echo \"status $?\"\n";
    const fixtures::ProcessResult r =
        fixtures::runProcess(unshare, {unshare, "--map-root-user", "--mount", "sh", "-c", script});
    if (r.out.rfind("mounted\n", 0) != 0) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(r.out, "mounted\nstatus 0\n") << r.err;
    EXPECT_EQ(listsOf(dir.file("clip")), referenceLists());
}

// Ctrl-C, a kill, a closed terminal, a timer or a resource limit during the
// analysis: every signal whose default action ends the process removes the
// run's private folder, keeps the earlier results, and ends the process by
// that signal.
TEST(OutputSafety, InterruptedRunKeepsEarlierResults) {
    bad::noCoreFiles();
    fixtures::TempDir dir;
    const std::string video = dir.file("long.avi");
    bad::writeLongVideo(video);
    for (const char* suffix : runs::kListSuffixes)
        ASSERT_TRUE(fixtures::writeFile(dir.file("long") + suffix, "earlier\n"));
    const std::vector<std::string> before = entries(dir.path());
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                       SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid = bad::startTool({runs::kTool, "--threads", "1", video});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(bad::awaitPrivateFolders(dir.path()));
        kill(pid, signal);
        const int status = bad::waitStatus(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entries(dir.path()), before);
        for (const char* suffix : runs::kListSuffixes)
            EXPECT_EQ(fixtures::readFile(dir.file("long") + suffix), "earlier\n") << suffix;
    }
}

// Names are taken as they stand: spaces, quotes, line breaks, non-ASCII
// letters and a colon (which FFmpeg would read as a protocol), in a folder
// whose name a shell would act on.
TEST(OutputSafety, AwkwardFileNames) {
    const struct {
        const char* video;
        const char* base;
    } cases[] = {
        {"my clip.avi", "my clip"},
        {"it's \"quoted\".avi", "it's \"quoted\""},
        {"two\nlines.avi", "two\nlines"},
        {"caf\xC3\xA9 \xE6\x98\xA0\xE7\x94\xBB.avi", "caf\xC3\xA9 \xE6\x98\xA0\xE7\x94\xBB"},
        {"take:2.avi", "take:2"},
    };
    fixtures::TempDir dir;
    const std::string folder = dir.file("a folder; with $(spaces)");
    std::filesystem::create_directory(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        const std::string video = folder + "/" + c.video;
        std::filesystem::copy_file(runs::clipPath(), video);
        const fixtures::ProcessResult r = runs::analyse(video, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(listsOf(folder + "/" + c.base), referenceLists());
    }
    EXPECT_EQ(entries(folder).size(), std::size(cases) * 5);
}

// Runs on one video at the same time each replace a file in one rename, so
// every file is whole and what one run alone would write.
TEST(OutputSafety, ConcurrentRunsOnOneVideo) {
    constexpr int kRuns = 4;
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    std::filesystem::copy_file(runs::clipPath(), video);
    std::vector<fixtures::ProcessResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&, i] { results[i] = runs::analyse(video, {"--threads", "2"}); });
    for (std::thread& t : threads) t.join();
    for (const fixtures::ProcessResult& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
    }
    EXPECT_EQ(listsOf(dir.file("clip")), referenceLists());
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"clip.avi", "clip_scenes.srt", "clip_scenes.txt",
                                        "clip_shots.srt", "clip_shots.txt"}));
}

}  // namespace

namespace {

// Base names up to what the longest final name allows: the run's own
// private names are never longer. One byte more, and the message names the
// final file whose name is too long.
TEST(OutputSafety, LongBaseNames) {
    struct Case {
        std::size_t length;
        std::vector<std::string> options;
        const char* tooLong;  // the suffix reported, "" when the run succeeds
    };
    const Case cases[] = {
        {234, {}, ""},
        {244, {}, ""},  // "_scenes.txt" makes 255 bytes
        {245, {}, "_scenes.txt"},
        {241, {"--json"}, ""},
        {242, {"--json"}, "_analysis.json"},
        {250, {}, "_shots.txt"},  // the first of the files too long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        fixtures::TempDir dir;
        const std::string base = dir.file(std::string(c.length, 'n'));
        std::filesystem::copy_file(runs::clipPath(), base + ".avi");
        const std::vector<std::string> before = entries(dir.path());
        const fixtures::ProcessResult r = runs::analyse(base + ".avi", c.options);
        if (std::string(c.tooLong).empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(listsOf(base), referenceLists());
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "shotscene: cannot write \"" + base + c.tooLong +
                             "\": its file name is too long (" +
                             std::to_string(c.length + std::strlen(c.tooLong)) +
                             " bytes, the folder allows 255); rename the video to a shorter name\n");
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// Two videos whose names give one base name (show.ep1, show.ep2) in one
// folder: the second run replaces the first's results, as the naming has it,
// and warns that they were another video's. Each file carries the video it
// was written for in an extended attribute; the files' bytes stay those of
// any run.
TEST(OutputSafety, WarnsWhenReplacingAnotherVideosResults) {
    fixtures::TempDir dir;
    {
        const std::string probe = dir.file("probe");
        ASSERT_TRUE(fixtures::writeFile(probe, ""));
        if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
        std::filesystem::remove(probe);
    }
    const std::string first = dir.file("show.ep1.avi");
    const std::string second = dir.file("show.ep2.avi");
    std::filesystem::copy_file(runs::clipPath(), first);
    std::filesystem::copy_file(runs::clipPath(), second);
    std::filesystem::create_directory(dir.file("sub"));
    struct Step {
        std::string video;
        bool warned;
    };
    const Step steps[] = {
        {first, false},
        {first, false},  // its own results
        {dir.path() + "/sub/../show.ep1.avi", false},  // the same file by another path
        {second, true},
        {second, false},
        {first, true},
    };
    std::string previous;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.video);
        const fixtures::ProcessResult r = runs::analyse(s.video, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, runs::kThreeLines);
        if (s.warned)
            EXPECT_EQ(r.err, "shotscene: warning: the results replaced were written for another video, \"" +
                                 previous + "\", whose name also gives \"" + dir.file("show") +
                                 "\" (--output-dir keeps the results of both)\n");
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(listsOf(dir.file("show")), referenceLists());
        previous = std::filesystem::canonical(s.video).string();
    }
}

}  // namespace
