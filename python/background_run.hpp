#pragma once
// An analysis run on a thread of its own, so that the interpreter stays
// responsive: its progress goes to a Python callable and Ctrl-C stops it,
// both on the calling thread, which holds the interpreter's lock only for
// that.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace shotscene::python {

// Thrown into the run once it is to stop.
struct Cancelled {};

struct Report {
    std::string stage;
    long long done = 0;
    long long total = 0;  // 0: unknown
};

// What the stages tell of their progress, kept for the calling thread: the
// start and the end of every stage, and the latest count in between.
class ProgressRelay {
public:
    // Any thread of the run.
    void start(std::string stage, long long total);
    void advance();  // throws Cancelled once the run is to stop
    void finish();
    void throwIfCancelled() const;

    // The calling thread.
    void cancel() { cancelled_ = true; }
    std::vector<Report> take();

private:
    mutable std::mutex mutex_;
    std::vector<Report> pending_;
    std::string stage_;
    long long total_ = 0;
    bool active_ = false;
    long long reported_ = 0;  // the count last handed on
    std::atomic<long long> done_{0};
    std::atomic<bool> cancelled_{false};
};

// Runs `work` on a thread of its own and returns when it has ended. The
// calling thread, which holds the interpreter's lock, releases it meanwhile
// and takes it a few times a second to hand the relay's reports to
// `callback` (None: nobody) and to run the interpreter's signal handlers.
// When either raises, the run is stopped, awaited, and that Python
// exception thrown. An exception of `work` is thrown on this thread.
void runInBackground(const std::function<void()>& work, ProgressRelay& relay,
                     const pybind11::object& callback);

}  // namespace shotscene::python
