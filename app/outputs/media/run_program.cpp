#include "app/outputs/media/run_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shotscene {
namespace {

// Standard error kept from a program: its last messages are what matters.
constexpr std::size_t kKeptOutput = 64 * 1024;

// Starts `args` in a child whose standard input is /dev/null, standard
// output `outFd` (/dev/null when -1) and standard error `errFd`, with no
// signal blocked and the ending ones at their default actions. The child
// is killed when this process ends, however it ends (a SIGKILL of the tool
// leaves no ffmpeg encoding into a folder no one will move): that is set
// between fork and exec, which posix_spawn cannot do. The child's pid, or -1
// with the reason in `error`.
pid_t startChild(const std::vector<char*>& args, int outFd, int errFd, int& error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // ended before the line above
        const int in = open("/dev/null", O_RDONLY);
        const int out = outFd >= 0 ? outFd : open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
            dup2(errFd, STDERR_FILENO) < 0)
            _exit(127);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(args[0], args.data());
        const int failed = errno;
        [[maybe_unused]] const ssize_t n = write(report[1], &failed, sizeof failed);
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        error = errno;
        close(report[0]);
        return -1;
    }
    // Closed by exec, or holding exec's errno.
    int failed = 0;
    ssize_t n = 0;
    while ((n = read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failed)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = failed;
        return -1;
    }
    return pid;
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, ChildProcesses* children,
                         bool keepStandardOutput) {
    ProgramResult result;
    if (argv.empty()) return result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.output = std::strerror(errno);
        return result;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    int spawned = 0;
    auto spawn = [&] {
        child = startChild(args, keepStandardOutput ? pipeEnds[1] : -1, pipeEnds[1], spawned);
        return child;
    };
    if (children != nullptr)
        children->start(spawn);
    else
        spawn();
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        result.output = std::strerror(spawned);
        return result;
    }
    result.started = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (result.output.size() > kKeptOutput)
            result.output.erase(0, result.output.size() - kKeptOutput);
    }
    close(pipeEnds[0]);
    int status = 0;
    if (children != nullptr)
        status = children->reap(child);
    else
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status)
                                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}

}  // namespace shotscene
