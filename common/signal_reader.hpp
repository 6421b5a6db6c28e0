#pragma once
// How shotscene and shotscene-batch take the signals that would end them:
// blocked, and read as data from a descriptor (signalfd) instead of run as
// handlers, so that no code runs in a signal's context. The tool's interrupt
// watcher waits on it in a thread of its own; the batch polls it beside its
// runs' pipes.
#include <signal.h>

namespace shotscene {

class SignalReader {
public:
    // Blocks `signals` in this thread, and so in every thread started after
    // it (make it before any other thread starts), and opens the descriptor
    // they are read from.
    explicit SignalReader(const sigset_t& signals);
    // Closes the descriptor and gives this thread its mask back.
    ~SignalReader();
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

    // Readable while a signal waits (for poll()).
    int fd() const { return fd_; }
    // The signal that waits, 0 when none does; never blocks.
    int take() const;
    // Waits for a signal sent to the process or to the calling thread.
    int wait() const;

private:
    sigset_t previous_;
    int fd_ = -1;
};

}  // namespace shotscene
