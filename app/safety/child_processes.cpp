#include "app/safety/child_processes.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace shotscene {
namespace {

// How long stopped children get to end on their own (ffmpeg closes its file
// on SIGTERM) before they are killed.
constexpr auto kGraceTime = std::chrono::seconds(3);
constexpr auto kPollDelay = std::chrono::milliseconds(10);

bool ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its id cannot be reused meanwhile.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

pid_t ChildProcesses::start(const std::function<pid_t()>& spawn) {
    std::lock_guard lock(mutex_);
    const pid_t pid = spawn();
    if (pid > 0) running_.insert(pid);
    return pid;
}

int ChildProcesses::reap(ChildProcess& child) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(mutex_);
        running_.erase(child.pid());
    }
    return child.wait();
}

void ChildProcesses::stop(int signal) {
    std::vector<pid_t> signalled;
    {
        std::lock_guard lock(mutex_);
        for (const pid_t pid : running_) kill(pid, signal);
        signalled.assign(running_.begin(), running_.end());
    }
    // The grace time passes without the lock, so that the children that end
    // are reaped meanwhile and a child started or stopped elsewhere is not
    // held up; a child is killed only while it is still kept, so never
    // under an id that has been reused.
    const auto deadline = std::chrono::steady_clock::now() + kGraceTime;
    for (const pid_t pid : signalled) {
        while (stillRunning(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kPollDelay);
        std::lock_guard lock(mutex_);
        if (running_.count(pid) != 0 && !ended(pid)) kill(pid, SIGKILL);
    }
}

bool ChildProcesses::stillRunning(pid_t pid) {
    std::lock_guard lock(mutex_);
    return running_.count(pid) != 0 && !ended(pid);
}

}  // namespace shotscene
