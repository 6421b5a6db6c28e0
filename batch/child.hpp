#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/child_process.hpp"

namespace batch {

// One video's program, run by its supervisor (shotscene-batch-supervisor)
// in a process group of their own, with standard output on /dev/null and
// standard error read into `err`. The supervisor outlives the batch: when
// the batch ends first it stops the program and writes how it ended into the
// video's lock file (see batch/run_end.hpp); otherwise it ends as the
// program ended, so that waitStatus() is the program's.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv[0] (a path) with the arguments under `supervisor`; false
    // with `error` set when it cannot. `lockFd` stays open in both, at its
    // number: the video's lock, held for as long as they run, even past the
    // batch.
    bool start(const std::string& supervisor, int lockFd, const std::vector<std::string>& argv,
               std::string& error);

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
    int lifeline_ = -1;  // the supervisor's standard input: its end is the batch's
    bool stopSent_ = false;
    bool killSent_ = false;
    Clock::time_point startedAt_;
    Clock::time_point stopAt_;
    std::string err_;
};

using shotscene::shellStatus;

// The supervisor installed with this program: beside it (a build) or in the
// folder the install gives it; "" when there is none.
std::string supervisorProgram();

}  // namespace batch

namespace batch {

// Runs a program (searched in PATH when the name has no '/') to its end and
// gives what it wrote on standard output and error together; the exit status
// as the shell shows it, or -1 when it could not be started.
int runCaptured(const std::vector<std::string>& argv, std::string& output);

}  // namespace batch
