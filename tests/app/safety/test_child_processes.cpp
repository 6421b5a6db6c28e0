// The children a run keeps so that an interrupt stops them with it.
#include "app/safety/child_processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shotscene::ChildProcess;
using shotscene::ChildProcesses;

// Starts `argv` as one of `children`, its standard output into `outFd`.
void startKept(ChildProcesses& children, ChildProcess& child, const std::vector<std::string>& argv,
               int outFd = -1) {
    shotscene::SpawnSettings settings;
    settings.searchPath = true;
    settings.outFd = outFd;
    children.start([&] {
        EXPECT_EQ(child.start(argv, settings), "");
        return child.pid();
    });
}

// While stop() gives a child that ignores its signal the grace time, a child
// that ended is reaped and a new one started: neither waits for stop() to
// finish. The stubborn child is killed at the end of it.
TEST(ChildProcesses, StoppingWaitsForNoOneElse) {
    ChildProcesses children;
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ChildProcess stubborn, willing, later;
    startKept(children, stubborn, {"sh", "-c", "trap '' TERM; echo ready; exec sleep 60"}, ready[1]);
    close(ready[1]);
    // Only once its signal is ignored may stop() be called.
    char line[6] = {};
    ASSERT_EQ(read(ready[0], line, 5), 5);
    close(ready[0]);
    startKept(children, willing, {"sleep", "60"});

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        children.stop(SIGTERM);
        stopped = true;
    });
    const int willingStatus = children.reap(willing);
    const bool reapedBeforeStopEnded = !stopped;
    startKept(children, later, {"true"});
    const bool startedBeforeStopEnded = !stopped;
    stopper.join();

    EXPECT_TRUE(WIFSIGNALED(willingStatus) && WTERMSIG(willingStatus) == SIGTERM) << willingStatus;
    EXPECT_TRUE(reapedBeforeStopEnded) << "the reap waited for the stubborn child's grace time";
    EXPECT_TRUE(startedBeforeStopEnded) << "the start waited for the stubborn child's grace time";
    const int stubbornStatus = children.reap(stubborn);
    EXPECT_TRUE(WIFSIGNALED(stubbornStatus) && WTERMSIG(stubbornStatus) == SIGKILL) << stubbornStatus;
    EXPECT_EQ(children.reap(later), 0);
}

}  // namespace
