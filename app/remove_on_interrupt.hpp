#pragma once
// Ctrl-C, a kill or a closed terminal in the middle of a run: the run's
// private folder is removed, then the process ends as the signal would have
// ended it (status 128 + the signal's number).
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace shotscene {

class RemoveOnInterrupt {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and so in every thread
    // started after it, and waits for them on a thread of its own. Make it
    // before any other thread starts.
    explicit RemoveOnInterrupt(std::string folder);
    // Stops waiting and unblocks the signals again in this thread.
    ~RemoveOnInterrupt();
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

private:
    void watch();

    std::string folder_;
    sigset_t signals_;
    sigset_t previous_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace shotscene
