#include "common/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace shotscene {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

// In the child, from vfork to exec: system calls only, on what the parent
// prepared. Ends with exec, or _exit with errno written to `report`. It runs
// on the parent's stack, so the address sanitizer keeps no books on it.
[[noreturn]] __attribute__((no_sanitize_address)) void becomeChild(char* const* args, const SpawnSettings& s,
                                                                   pid_t parent, int report,
                                                                   const sigset_t& none) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
            current.sa_handler != SIG_DFL)
            sigaction(signal, &byDefault, nullptr);
    }
    for (const int signal : s.defaultSignals) sigaction(signal, &byDefault, nullptr);
    if (s.ownGroup) setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, s.deathSignal);
    if (getppid() != parent) _exit(127);  // the parent ended before the line above
    const int null = open("/dev/null", O_RDWR);
    const int fds[3] = {s.inFd >= 0 ? s.inFd : null, s.outFd >= 0 ? s.outFd : null,
                        s.errFd >= 0 ? s.errFd : null};
    for (int target = 0; target < 3; ++target)
        if (fds[target] < 0 || dup2(fds[target], target) < 0) _exit(127);
    if (null > 2) close(null);
    if (s.closeOtherFiles) close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The child's descriptor table is its own (vfork shares memory only).
    if (s.keptFd > 2) fcntl(s.keptFd, F_SETFD, 0);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (s.searchPath)
        execvp(args[0], args);
    else
        execv(args[0], args);
    const int failed = errno;
    [[maybe_unused]] const ssize_t n = write(report, &failed, sizeof failed);
    _exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() { release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = other.pid_;
        ownGroup_ = other.ownGroup_;
        ended_ = other.ended_;
        waitStatus_ = other.waitStatus_;
        other.pid_ = -1;
    }
    return *this;
}

void ChildProcess::release() {
    if (pid_ <= 0) return;
    if (!ended_) {
        signal(SIGKILL);
        wait();
    }
    pid_ = -1;
}

std::string ChildProcess::start(const std::vector<std::string>& argv, const SpawnSettings& settings) {
    release();
    ended_ = false;
    waitStatus_ = 0;
    if (argv.empty()) return "no program given";
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Pipe report;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::strerror(errno);
    report.read = ends[0];
    report.write = ends[1];
    const pid_t parent = getpid();
    // vfork: this process's page tables are not copied for every child (a
    // fork of a program linked with FFmpeg's libraries costs milliseconds).
    // Every signal stays blocked until the child has put its handlers back
    // to the defaults, so that none of ours ever runs in the child while it
    // shares our memory.
    sigset_t all, saved, none;
    sigfillset(&all);
    sigemptyset(&none);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    const pid_t pid = vfork();
    if (pid == 0) becomeChild(args.data(), settings, parent, report.write, none);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) return std::strerror(forkError);
    if (settings.ownGroup) setpgid(pid, pid);  // also here, so that a signal never misses the group
    close(report.write);
    report.write = -1;
    // Closed by exec, or holding exec's errno.
    int failed = 0;
    ssize_t n = 0;
    while ((n = read(report.read, &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    pid_ = pid;
    ownGroup_ = settings.ownGroup;
    if (n == static_cast<ssize_t>(sizeof failed)) {
        wait();
        pid_ = -1;
        return std::strerror(failed);
    }
    return "";
}

bool ChildProcess::poll() {
    if (ended_ || pid_ <= 0) return ended_;
    if (waitpid(pid_, &waitStatus_, WNOHANG) == pid_) ended_ = true;
    return ended_;
}

int ChildProcess::wait() {
    if (ended_ || pid_ <= 0) return waitStatus_;
    while (waitpid(pid_, &waitStatus_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    return waitStatus_;
}

void ChildProcess::signal(int signal, bool evenEnded) const {
    if (pid_ <= 0 || (ended_ && !(evenEnded && ownGroup_))) return;
    kill(ownGroup_ ? -pid_ : pid_, signal);
}

std::string readToEnd(int fd, std::size_t keep) {
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > keep) output.erase(0, output.size() - keep);
    }
    return output;
}

int shellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

int runCaptured(const std::vector<std::string>& argv, bool withOutput, std::string& output,
                std::size_t keep) {
    Pipe captured;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        output = std::strerror(errno);
        return -1;
    }
    captured.read = ends[0];
    captured.write = ends[1];
    SpawnSettings settings;
    settings.searchPath = true;
    settings.errFd = captured.write;
    if (withOutput) settings.outFd = captured.write;
    ChildProcess child;
    if (const std::string problem = child.start(argv, settings); !problem.empty()) {
        output = problem;
        return -1;
    }
    close(captured.write);
    captured.write = -1;
    output = readToEnd(captured.read, keep);
    return shellStatus(child.wait());
}

}  // namespace shotscene
