// Where and how a run leaves its files: folders it cannot write, earlier
// results, awkward file names and several runs at once on one video.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

// Ctrl-C or a kill during the analysis: the run's private folder goes, the
// earlier results stay, and the process ends by the signal.
TEST(OutputSafety, InterruptedRunKeepsEarlierResults) {
    fixtures::TempDir dir;
    const std::string video = dir.file("long.avi");
    fixtures::ClipLayout clip;
    clip.shots = {{200, 0}, {200, 1}};
    ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
    for (const char* suffix : runs::kListSuffixes)
        ASSERT_TRUE(fixtures::writeFile(dir.file("long") + suffix, "earlier\n"));
    const std::vector<std::string> before = entries(dir.path());
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {runs::kTool, "--threads", "1", video};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, runs::kTool.c_str(), &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The private folder appears before the analysis starts.
        bool running = false;
        for (int wait = 0; wait < 30000 && !running; ++wait) {
            for (const std::string& name : entries(dir.path()))
                if (name.find(".tmp-") != std::string::npos) running = true;
            if (!running) usleep(1000);
        }
        EXPECT_TRUE(running);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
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
