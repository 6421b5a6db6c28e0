/*
 * A watcher thread takes the blocked signals with sigwait, so the folder is removed in ordinary
 * code, where locks and file calls are allowed, not in a signal handler.
 */
#include "app/remove_on_interrupt.hpp"

#include <pthread.h>

#include <filesystem>
#include <system_error>

namespace shotscene {

RemoveOnInterrupt::RemoveOnInterrupt() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    // Must precede the thread's start: the watcher inherits this mask, and sigwait needs the
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    watcher_ = std::thread([this] { watch(); });
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
    // Set before the wake-up signal, so that the watcher returns instead of removing the folder
    // and ending the process.
    done_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void RemoveOnInterrupt::guard(const std::function<std::string()>& makeFolder) {
    std::lock_guard lock(mutex_);
    folder_ = makeFolder();
}

void RemoveOnInterrupt::watch() {
    int caught = 0;
    if (sigwait(&signals_, &caught) != 0 || done_) return;
    {
        std::lock_guard lock(mutex_);
        std::error_code ignored;
        // Removal errors are dropped so that the process still ends by the signal.
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    // The signal once more, now with its default action and unblocked here.
    signal(caught, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, caught);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(caught);
}

}  // namespace shotscene
