#include "python/background_run.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <thread>

namespace py = pybind11;

namespace shotscene::python {

void ProgressRelay::start(std::string stage, long long total) {
    std::lock_guard lock(mutex_);
    // A stage that a new one follows without a finish() is over.
    if (active_) pending_.push_back({stage_, done_, done_});
    stage_ = std::move(stage);
    total_ = total;
    done_ = 0;
    reported_ = 0;
    active_ = true;
    pending_.push_back({stage_, 0, total_});
}

void ProgressRelay::advance() {
    throwIfCancelled();
    ++done_;
}

void ProgressRelay::finish() {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    active_ = false;
    // At its end a stage has done all there was, whatever the count it was
    // told at its start (a video's claimed frame count may be wrong).
    pending_.push_back({stage_, done_, done_});
}

void ProgressRelay::throwIfCancelled() const {
    if (cancelled_) throw Cancelled{};
}

std::vector<Report> ProgressRelay::take() {
    std::lock_guard lock(mutex_);
    std::vector<Report> reports = std::move(pending_);
    pending_.clear();
    const long long done = done_;
    if (active_ && done != reported_) {
        reports.push_back({stage_, done, total_});
        reported_ = done;
    }
    return reports;
}

namespace {

// How long the calling thread leaves the interpreter's lock between looks.
constexpr std::chrono::milliseconds kPollInterval{50};

// Asynchronous signals go to the calling thread, whose handlers the
// interpreter runs; the run's threads (which inherit this) never see them,
// so no read or write of theirs is interrupted. Faults stay with the thread
// that causes them.
void leaveSignalsToCaller() {
    sigset_t signals;
    sigfillset(&signals);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&signals, fault);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void deliver(const std::vector<Report>& reports, const py::object& callback) {
    if (callback.is_none()) return;
    for (const Report& r : reports) callback(r.stage, r.done, r.total);
}

}  // namespace

void runInBackground(const std::function<void()>& work, ProgressRelay& relay,
                     const py::object& callback) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        leaveSignalsToCaller();
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    // A Python exception (Ctrl-C's KeyboardInterrupt, or one the callback
    // raised) stops the run; the first is the one raised afterwards.
    std::optional<py::error_already_set> raised;
    for (bool over = false; !over;) {
        {
            py::gil_scoped_release release;
            std::unique_lock lock(mutex);
            over = ended.wait_for(lock, kPollInterval, [&] { return done; });
        }
        if (raised) continue;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            deliver(relay.take(), callback);
        } catch (py::error_already_set& e) {
            raised = std::move(e);
            relay.cancel();
        }
    }
    worker.join();
    if (raised) throw *raised;
    if (failure) std::rethrow_exception(failure);
    deliver(relay.take(), callback);
}

}  // namespace shotscene::python
