#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/child_process.hpp"

namespace batch {

// One program run in its own process group, with standard input and output
// on /dev/null and standard error read into `err`. It dies with the batch:
// the kernel sends it SIGTERM when the batch process ends.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    // Starts argv[0] (a path) with the arguments; false with `error` set when
    // it cannot. `keptFd` (-1: none) stays open in the program, at its number:
    // a lock it holds for as long as it runs, even past the batch.
    bool start(const std::vector<std::string>& argv, std::string& error, int keptFd = -1);

    pid_t pid() const { return process_.pid(); }
    int errFd() const { return errFd_; }
    // Reads what standard error holds now; false once it is closed.
    bool readErr();
    // True once the process has ended (reaped); `status` is its wait status.
    bool reap();
    bool ended() const { return process_.ended(); }
    int waitStatus() const { return process_.waitStatus(); }
    // Stops the whole process group: SIGTERM first, SIGKILL once `grace` has
    // passed since (call again to escalate).
    void stop(Clock::duration grace);
    bool stopping() const { return stopSent_; }
    // Drops what stays of the group after the process itself has ended.
    void finish();

    Clock::time_point startedAt() const { return startedAt_; }
    const std::string& err() const { return err_; }

private:
    shotscene::ChildProcess process_;
    int errFd_ = -1;
    bool stopSent_ = false;
    bool killSent_ = false;
    Clock::time_point startedAt_;
    Clock::time_point stopAt_;
    std::string err_;
};

using shotscene::shellStatus;

}  // namespace batch

namespace batch {

// Runs a program (searched in PATH when the name has no '/') to its end and
// gives what it wrote on standard output and error together; the exit status
// as the shell shows it, or -1 when it could not be started.
int runCaptured(const std::vector<std::string>& argv, std::string& output);

}  // namespace batch
