#include "batch/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace batch {
namespace {

// Standard error kept of one run: enough for every warning and the failure
// line; a run that floods it keeps its last part.
constexpr std::size_t kErrLimit = 64 * 1024;

}  // namespace

bool Child::start(const std::vector<std::string>& argv, std::string& error, int keptFd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    // vfork: the batch's page tables are not copied for every video (a fork
    // of a program linked with FFmpeg's libraries costs milliseconds). Every
    // signal stays blocked until the child has put its handlers back to the
    // defaults, so none of the batch's handlers ever runs in the child while
    // it shares the batch's memory.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    startedAt_ = Clock::now();
    pid_ = vfork();
    if (pid_ == 0) {
        // Only system calls from here to exec, on what was prepared above.
        // Handlers go back to the defaults (exec would do so too); ignored
        // signals stay ignored, as across exec.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                current.sa_handler != SIG_DFL)
                sigaction(signal, &defaults, nullptr);
        }
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // the batch ended before this line
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        dup2(fds[1], 2);
        // The child's descriptor table is its own (vfork shares memory only).
        if (keptFd > 2) fcntl(keptFd, F_SETFD, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(args[0], args.data());
        const char message[] = "shotscene-batch: cannot run the program\n";
        if (write(2, message, sizeof message - 1) < 0) {}
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid_ < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    setpgid(pid_, pid_);  // also here, so that a stop never misses the group
    close(fds[1]);
    errFd_ = fds[0];
    fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool Child::readErr() {
    if (errFd_ < 0) return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(errFd_, buffer, sizeof buffer);
        if (n > 0) {
            err_.append(buffer, static_cast<std::size_t>(n));
            if (err_.size() > kErrLimit) err_.erase(0, err_.size() - kErrLimit);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        close(errFd_);
        errFd_ = -1;
        return false;
    }
}

bool Child::reap() {
    if (ended_) return true;
    if (pid_ < 0) return false;
    const pid_t r = waitpid(pid_, &waitStatus_, WNOHANG);
    if (r == pid_) ended_ = true;
    return ended_;
}

void Child::stop(Clock::duration grace) {
    if (ended_ || pid_ < 0) return;
    const Clock::time_point now = Clock::now();
    if (!stopSent_) {
        stopSent_ = true;
        stopAt_ = now;
        kill(-pid_, SIGTERM);
    } else if (!killSent_ && now - stopAt_ >= grace) {
        killSent_ = true;
        kill(-pid_, SIGKILL);
    }
}

void Child::finish() {
    readErr();
    if (errFd_ >= 0) {
        close(errFd_);
        errFd_ = -1;
    }
    if (pid_ > 0) kill(-pid_, SIGKILL);  // anything the run left behind
}

int shellStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace batch

#include <spawn.h>

extern char** environ;

namespace batch {

int runCaptured(const std::vector<std::string>& argv, std::string& output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return shellStatus(status);
}

}  // namespace batch
