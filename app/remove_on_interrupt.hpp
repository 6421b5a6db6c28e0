#pragma once
// Ctrl-C, a kill or a closed terminal in the middle of a run: the run's
// private folder is removed, then the process ends as the signal would have
// ended it (status 128 + the signal's number).
#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace shotscene {

class RemoveOnInterrupt {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and so in every thread
    // started after it, and waits for them on a thread of its own. Make it
    // before any other thread starts.
    RemoveOnInterrupt();
    // Stops waiting and unblocks the signals again in this thread.
    ~RemoveOnInterrupt();
    RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
    RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

    // Runs makeFolder, which returns the folder it made ("" for none), and
    // from then on removes that folder on an interrupt. A signal arriving
    // meanwhile waits for makeFolder to return, so no folder is missed.
    void guard(const std::function<std::string()>& makeFolder);

private:
    void watch();

    sigset_t signals_;
    sigset_t previous_;
    std::mutex mutex_;
    std::string folder_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace shotscene
