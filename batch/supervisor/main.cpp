// shotscene-batch-supervisor: runs one video's shotscene for shotscene-batch
// and outlives the batch, so that someone sees how the video's process
// ended even when its batch was killed outright.
//
//   shotscene-batch-supervisor LOCK_FD PROGRAM [ARGUMENT...]
//
// Standard input is a pipe that only the batch writes to: its end is the
// batch's end. The video's lock is open at LOCK_FD, shared with the program.
// The program's standard error is passed on to ours while the batch reads it.
// When the batch ends first, the program is stopped (SIGTERM, SIGKILL after
// a grace). Either way the program's end (runEndText) is written into the
// lock file before the lock goes, and this process then ends as the program
// did, so that a batch that is there reads the same wait status.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch/run_end.hpp"
#include "common/child_process.hpp"
#include "common/signal_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A stopped program gets this long after SIGTERM before SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);
// The status for a command line that is not ours, or a program that cannot run.
constexpr int kUsage = 2;
constexpr int kCannotRun = 127;

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    // SIGPIPE: a batch that ended leaves our standard error without a reader.
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
    return set;
}

void say(const std::string& text) {
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
}

struct Supervision {
    shotscene::ChildProcess program;
    int errFd = -1;  // the program's standard error, read here
    bool batchGone = false;
    bool stopped = false;
    bool killed = false;
    Clock::time_point stopAt;
};

void stop(Supervision& s) {
    if (s.stopped) return;
    s.stopped = true;
    s.stopAt = Clock::now();
    // The whole group, which is also what the program started; this process
    // takes its own SIGTERM from the signal reader.
    kill(-getpgrp(), SIGTERM);
}

// Passes on what the program wrote, or drops it once the batch has gone.
void passOnErrors(Supervision& s) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(s.errFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!s.batchGone && write(STDERR_FILENO, buffer, static_cast<std::size_t>(n)) < 0 && errno == EPIPE)
            s.batchGone = true;
    }
}

// Waits for the program's end, stopping it when asked or when the batch ends.
void watch(Supervision& s, const shotscene::SignalReader& signals) {
    while (!s.program.poll()) {
        std::vector<pollfd> fds = {{signals.fd(), POLLIN, 0}, {s.errFd, POLLIN, 0}};
        if (!s.batchGone) fds.push_back({STDIN_FILENO, POLLIN, 0});
        int timeout = -1;
        if (s.stopped && !s.killed)
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(s.stopAt + kStopGrace - Clock::now())
                       .count()));
        poll(fds.data(), fds.size(), timeout);
        while (const int signal = signals.take())
            if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) stop(s);
        passOnErrors(s);
        if (!s.batchGone && fds.size() > 2 && fds[2].revents != 0) {
            char byte = 0;
            if (read(STDIN_FILENO, &byte, 1) <= 0) s.batchGone = true;
        }
        if (s.batchGone) stop(s);
        if (s.stopped && !s.killed && Clock::now() - s.stopAt >= kStopGrace) {
            s.killed = true;
            s.program.signal(SIGKILL);
        }
    }
    passOnErrors(s);
}

void writeEnd(int lockFd, const batch::RunEnd& end) {
    const std::string text = batch::runEndText(end);
    if (ftruncate(lockFd, 0) != 0) return;
    [[maybe_unused]] const ssize_t n = pwrite(lockFd, text.data(), text.size(), 0);
}

// Ends this process as the program ended: its exit status, or its signal
// (without a core of this process).
[[noreturn]] void endAs(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        prctl(PR_SET_DUMPABLE, 0);
        std::signal(signal, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(signal);
        _exit(128 + signal);
    }
    _exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : kCannotRun);
}

}  // namespace

int main(int argc, char** argv) {
    char* rest = nullptr;
    const long lockFd = argc >= 3 ? std::strtol(argv[1], &rest, 10) : -1;
    if (argc < 3 || rest == argv[1] || *rest != '\0' || lockFd < 3 ||
        fcntl(static_cast<int>(lockFd), F_GETFD) < 0) {
        say("usage: shotscene-batch-supervisor LOCK_FD PROGRAM [ARGUMENT...] (run by shotscene-batch)\n");
        return kUsage;
    }
    const shotscene::SignalReader signals(watchedSignals());
    Supervision s;
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        say(std::string("shotscene-batch-supervisor: cannot make a pipe: ") + std::strerror(errno) + "\n");
        return kCannotRun;
    }
    // In this process's group, so that the batch's stop reaches it too; its
    // standard input and output /dev/null.
    shotscene::SpawnSettings settings;
    settings.errFd = errPipe[1];
    settings.deathSignal = SIGTERM;
    settings.keptFd = static_cast<int>(lockFd);
    const std::vector<std::string> program(argv + 2, argv + argc);
    const std::string problem = s.program.start(program, settings);
    close(errPipe[1]);
    s.errFd = errPipe[0];
    if (!problem.empty()) {
        say("cannot run \"" + program.front() + "\": " + problem + "\n");
        return kCannotRun;
    }
    fcntl(s.errFd, F_SETFL, fcntl(s.errFd, F_GETFL) | O_NONBLOCK);
    watch(s, signals);
    writeEnd(static_cast<int>(lockFd), batch::RunEnd{s.stopped, s.program.waitStatus()});
    if (s.batchGone) {
        // No batch is left to clear away what the program left running.
        close(static_cast<int>(lockFd));
        kill(-getpgrp(), SIGKILL);
    }
    endAs(s.program.waitStatus());
}
