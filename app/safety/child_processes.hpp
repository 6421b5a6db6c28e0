#pragma once
// The programs a run has started (ffmpeg cutting clips), so that they end
// with it: an interrupt stops every one still running before the run's
// folder is removed, instead of leaving them encoding as orphans.
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <set>

#include "common/child_process.hpp"

namespace shotscene {

class ChildProcesses {
public:
    // Runs `spawn`, which starts one program and returns its process id (or
    // -1), and keeps that id until reaped. No interrupt is handled while it
    // runs, so no child is started unseen.
    pid_t start(const std::function<pid_t()>& spawn);
    // Waits for `child` to end, forgets it and reaps it; returns its wait
    // status. It is forgotten before it is reaped, so stop() never signals
    // a process id that has been reused.
    int reap(ChildProcess& child);
    // Sends `signal` to every child still running, waits a moment for them
    // to end, and kills those that have not. The others' calls go on
    // meanwhile.
    void stop(int signal);

private:
    // Kept and not yet ended.
    bool stillRunning(pid_t pid);
    std::mutex mutex_;
    std::set<pid_t> running_;
};

}  // namespace shotscene
