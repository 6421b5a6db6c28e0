// Runs that do not end the ordinary way: standard output that fails under
// them, runs killed outright, runs that meet another one live on the same
// video, and output folders moved away while a run writes into them.
#include <sys/xattr.h>

#include <cstring>

#include "app/bad_input.hpp"

namespace {

using bad::entries;
using bad::privateFolders;

// A reader that goes away (`| head -1`), a full disk and a closed descriptor:
// the run says so in one line and stops, the earlier results stay, and no
// private folder is left. A closed pipe ends the process by SIGPIPE, as it
// would any other program's.
TEST(InterruptedRuns, StandardOutputThatFails) {
    struct Case {
        const char* name;
        const char* reason;
        int signal;  // 0: exit status 1
    };
    const Case cases[] = {
        {"reader gone after the first line", "Broken pipe", SIGPIPE},
        {"full", "No space left on device", 0},
        {"closed", "Bad file descriptor", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir, logs;
        const std::string video = dir.file("clip.avi");
        std::filesystem::copy_file(runs::clipPath(), video);
        for (const char* suffix : runs::kListSuffixes)
            ASSERT_TRUE(fixtures::writeFile(dir.file("clip") + suffix, "earlier\n"));
        const std::vector<std::string> before = entries(dir.path());
        const int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int pipeEnds[2] = {-1, -1};
        int out = -2;
        if (c.signal == SIGPIPE) {
            ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
            out = pipeEnds[1];
        } else if (std::string(c.name) == "full") {
            out = open("/dev/full", O_WRONLY | O_CLOEXEC);
        }
        const pid_t pid = bad::startTool({runs::kTool, video}, out, err);
        ASSERT_GT(pid, 0);
        close(err);
        if (out >= 0) close(out);
        if (c.signal == SIGPIPE) {
            std::string first;
            char ch = 0;
            while (read(pipeEnds[0], &ch, 1) == 1 && ch != '\n') first += ch;
            EXPECT_EQ(first, "Shot segmentation analysis...");
            close(pipeEnds[0]);
        }
        const int status = bad::waitStatus(pid);
        if (c.signal != 0)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(fixtures::readFile(logs.file("err")),
                  std::string("shotscene: cannot write to standard output (") + c.reason +
                      "): the run stops, no earlier result is replaced\n");
        EXPECT_EQ(entries(dir.path()), before);
        for (const char* suffix : runs::kListSuffixes)
            EXPECT_EQ(fixtures::readFile(dir.file("clip") + suffix), "earlier\n") << suffix;
    }
}

// A run killed outright leaves its private folder; the next run on the same
// base removes it. A folder of that form without a lock file (one a run has
// only just made) is left alone.
TEST(InterruptedRuns, FolderOfAKilledRunIsRemovedByTheNext) {
    fixtures::TempDir dir;
    const std::string video = dir.file("long.avi");
    bad::writeLongVideo(video);
    const pid_t pid = bad::startTool({runs::kTool, "--threads", "1", video});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(bad::awaitPrivateFolders(dir.path()));
    ASSERT_TRUE(bad::awaitLocks(dir.path()));
    kill(pid, SIGKILL);
    const std::string unlocked = dir.file("long.tmp-AbCd12");
    std::filesystem::create_directory(unlocked);
    bad::waitStatus(pid);
    ASSERT_EQ(privateFolders(dir.path()).size(), 2u);

    const fixtures::ProcessResult next = runs::analyse(video, {});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(privateFolders(dir.path()), std::vector<std::string>{"long.tmp-AbCd12"});
    EXPECT_TRUE(std::filesystem::exists(dir.file("long_scenes.srt")));
}

// A live run keeps its folder while another run on the same video starts,
// finishes and clears up: the first is stopped meanwhile, and still finishes
// afterwards with its files.
TEST(InterruptedRuns, LiveRunsKeepEachOthersFolders) {
    fixtures::TempDir dir;
    const std::string video = dir.file("long.avi");
    bad::writeLongVideo(video);
    const pid_t first = bad::startTool({runs::kTool, "--threads", "1", video});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(bad::awaitPrivateFolders(dir.path()));
    ASSERT_TRUE(bad::awaitLocks(dir.path()));
    kill(first, SIGSTOP);
    const std::vector<std::string> firstFolder = privateFolders(dir.path());

    const fixtures::ProcessResult second = runs::analyse(video, {});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(privateFolders(dir.path()), firstFolder);

    kill(first, SIGCONT);
    const int status = bad::waitStatus(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(privateFolders(dir.path()).empty());
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"long.avi", "long_scenes.srt", "long_scenes.txt",
                                        "long_shots.srt", "long_shots.txt"}));
}

// The output folder renamed or removed in the middle of a run: the run fails
// (its files have nowhere to go) and leaves nothing behind, not even in the
// folder under its new name.
TEST(InterruptedRuns, OutputFolderMovedAwayMidRun) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool keepUnderNewName;
    };
    for (const Case& c : {Case{"renamed", true}, Case{"removed", false}}) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir, logs;
        const std::string video = dir.file("long.avi");
        bad::writeLongVideo(video);
        const std::string out = dir.file("out");
        fs::create_directory(out);
        const int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = bad::startTool({runs::kTool, "--threads", "1", "-o", out, video}, -1, err);
        ASSERT_GT(pid, 0);
        close(err);
        ASSERT_TRUE(bad::awaitPrivateFolders(out));
        kill(pid, SIGSTOP);
        if (c.keepUnderNewName)
            fs::rename(out, dir.file("moved"));
        else
            fs::remove_all(out);
        kill(pid, SIGCONT);
        const int status = bad::waitStatus(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        // Which output is the first to find the folder gone depends on how far
        // the run had gone when it was stopped.
        EXPECT_NE(fixtures::readFile(logs.file("err")).find(out + "/long_"), std::string::npos)
            << fixtures::readFile(logs.file("err"));
        if (c.keepUnderNewName) {
            EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"long.avi", "moved"}));
            EXPECT_TRUE(entries(dir.file("moved")).empty());
        } else {
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"long.avi"});
        }
    }
}

}  // namespace
