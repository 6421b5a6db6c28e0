#pragma once
// A signal that would end the process in the middle of a run (Ctrl-C, a
// kill, a closed terminal, a closed pipe, a timer, a resource limit): the
// run's private folder is removed, then the process ends as the signal would
// have ended it (status 128 + the signal's number). Signals raised by a
// fault of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) are left alone; the next run removes what they leave.
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/safety/child_processes.hpp"
#include "common/signal_reader.hpp"

namespace shotscene {

// The signals RemoveOnInterrupt takes over: those whose default action ends
// the process, apart from the fault signals.
sigset_t terminatingSignals();

class RemoveOnInterrupt {
public:
    // Blocks the terminating signals in this thread and so in every thread
    // started after it, and waits for them on a thread of its own. Make it
    // before any other thread starts. A signal sent to one thread (SIGPIPE
    // or SIGXFSZ from a failed write) stays pending there, and the write
    // fails instead; it ends the process when this object unblocks it again.
    RemoveOnInterrupt();
    // Stops waiting and gives this thread its signal mask back.
    ~RemoveOnInterrupt();
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

    // Runs makeFolder, which returns the folder it made ("" for none), and
    // from then on removes that folder on an interrupt, through the folder
    // it is in even if that is renamed later. A signal arriving meanwhile
    // waits for makeFolder to return, so no folder is missed.
    void guard(const std::function<std::string()>& makeFolder);
    // On an interrupt, also removes `folders` (made for this run's outputs,
    // outermost first) where they are empty, as a failed run does.
    void removeEmptyFolders(std::vector<std::string> folders);
    // On an interrupt, stops `children` (SIGTERM, then SIGKILL) before the
    // folder is removed. They must outlive this object's watching.
    void stopWithRun(ChildProcesses& children);
    // On a signal, also tells the terminal `fd` that the run stopped and
    // that nothing was replaced.
    void announceTo(int fd) { announceFd_ = fd; }

private:
    void watch();

    SignalReader signals_;  // before the watcher, which must start with them blocked
    std::mutex mutex_;
    int parentFd_ = -1;
    std::string folderName_;
    std::vector<std::string> madeFolders_;
    ChildProcesses* children_ = nullptr;
    std::atomic<bool> done_{false};
    std::atomic<int> announceFd_{-1};
    std::thread watcher_;
};

}  // namespace shotscene
