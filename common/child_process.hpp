#pragma once
// Every program shotscene and shotscene-batch start (ffmpeg, ffprobe, a
// shotscene run, sbatch, the batch's probe helper) is started here: an
// argument vector, never a shell, so that file names reach it as they are.
#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace shotscene {

// How a child is started. Descriptors of -1 are /dev/null.
struct SpawnSettings {
    bool searchPath = false;  // argv[0] looked up in PATH when it has no '/'
    int inFd = -1;
    int outFd = -1;
    int errFd = -1;
    bool ownGroup = false;      // a process group of its own, signalled as one
    int deathSignal = SIGKILL;  // sent to it when this process ends, however it ends
    // At their default actions even where this process ignores them (the
    // child must stop on Ctrl-C as we do); handlers this process set are
    // always put back to the defaults, ignored signals otherwise stay so.
    std::vector<int> defaultSignals;
    bool closeOtherFiles = false;  // nothing else of this process open in it
    int keptFd = -1;               // open in it at this number although it is close-on-exec here
};

// One child process, waited for by its owner: one that is still running
// when its owner ends is killed (its group with ownGroup) and reaped.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the arguments and no signal blocked. "" or why it
    // could not be started (exec's own error included).
    std::string start(const std::vector<std::string>& argv, const SpawnSettings& settings);

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True once it has ended and been reaped, without waiting.
    bool poll();
    // Waits for its end; its wait status.
    int wait();
    bool ended() const { return ended_; }
    int waitStatus() const { return waitStatus_; }
    // Sends `signal` to it (its group with ownGroup) unless it has ended; to
    // the group even then, for what it left behind, with `evenEnded`.
    void signal(int signal, bool evenEnded = false) const;

    // Gives up on it without waiting, killed or not (one stuck in the kernel
    // on a hard network mount may not die at once): it stays a zombie until
    // this process ends.
    void disown() { pid_ = -1; }

private:
    void release();
    pid_t pid_ = -1;
    bool ownGroup_ = false;
    bool ended_ = false;
    int waitStatus_ = 0;
};

// Reads `fd` to its end, keeping the last `keep` bytes.
std::string readToEnd(int fd, std::size_t keep = std::string::npos);

// The exit status as the shell shows it (128 + n when signal n ended it; -1
// when it could not be started).
int shellStatus(int waitStatus);

// Runs argv (searched in PATH) to its end, standard input /dev/null, and
// gives what it wrote on standard error (and on standard output too with
// `withOutput`), the last `keep` bytes of it; the shell's exit status, or -1
// with the reason in `output` when it could not be started.
int runCaptured(const std::vector<std::string>& argv, bool withOutput, std::string& output,
                std::size_t keep = std::string::npos);

}  // namespace shotscene
