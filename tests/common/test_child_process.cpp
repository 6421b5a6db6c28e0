// The one way programs are started, and the one way the ending signals are
// taken: what a child gets, what the caller learns, and that none outlives
// its owner.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/child_process.hpp"
#include "common/signal_reader.hpp"

namespace {

sigset_t just(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

TEST(ChildProcess, CapturedRunsGiveTheirStatusAndWhatTheyWrote) {
    const std::string writesBoth = "echo out; echo err >&2; exit 3";
    const struct {
        std::vector<std::string> argv;
        bool withOutput;
        int status;
        std::string output;
    } cases[] = {
        {{"sh", "-c", writesBoth}, true, 3, "out\nerr\n"},
        {{"sh", "-c", writesBoth}, false, 3, "err\n"},
        {{"sh", "-c", "kill -TERM $$"}, true, 128 + SIGTERM, ""},
        {{"sh", "-c", "read line || echo nothing to read"}, true, 0, "nothing to read\n"},
        // exec's own failure, not a status of 127 from a child that ran nothing
        {{"/no/such/program"}, true, -1, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(shotscene::runCaptured(c.argv, c.withOutput, output), c.status) << c.argv.back();
        EXPECT_EQ(output, c.output) << c.argv.back();
    }
}

// A child of a process that blocks its ending signals (both programs do)
// starts with none blocked, so that Ctrl-C and a stop reach it.
TEST(ChildProcess, StartsWithNoSignalBlockedAndInAGroupWhenAsked) {
    const shotscene::SignalReader reader(just(SIGTERM));
    std::string output;
    ASSERT_EQ(shotscene::runCaptured({"grep", "SigBlk", "/proc/self/status"}, true, output), 0);
    EXPECT_EQ(output, "SigBlk:\t0000000000000000\n");

    shotscene::ChildProcess child;
    shotscene::SpawnSettings settings;
    settings.searchPath = true;
    settings.ownGroup = true;
    ASSERT_EQ(child.start({"sleep", "30"}, settings), "");
    EXPECT_EQ(getpgid(child.pid()), child.pid());
    child.signal(SIGTERM);
    EXPECT_EQ(shotscene::shellStatus(child.wait()), 128 + SIGTERM);
}

TEST(ChildProcess, OneStillRunningEndsWithItsOwner) {
    pid_t pid = -1;
    {
        shotscene::ChildProcess child;
        shotscene::SpawnSettings settings;
        settings.searchPath = true;
        ASSERT_EQ(child.start({"sleep", "30"}, settings), "");
        pid = child.pid();
        EXPECT_FALSE(child.poll());
    }
    // Killed and reaped: no zombie is left under its id.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(SignalReader, ASignalIsReadNotDelivered) {
    const shotscene::SignalReader reader(just(SIGUSR1));
    EXPECT_EQ(reader.take(), 0);
    raise(SIGUSR1);  // would end the process if it were delivered
    EXPECT_EQ(reader.take(), SIGUSR1);
    EXPECT_EQ(reader.take(), 0);
    raise(SIGUSR1);
    EXPECT_EQ(reader.wait(), SIGUSR1);
}

}  // namespace
