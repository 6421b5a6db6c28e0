/*
 * Runs shotscene as child processes over a list of jobs, a limited number at a time, and returns
 * one outcome per job. The loop in run starts jobs, sleeps in poll until a child writes, a signal
 * comes or time passes, then stops, reaps and settles children. The signal handler only notes the
 * signal and writes a byte to a pipe that wakes poll. A video's old record is removed before its
 * child starts and a new one written once it has settled, so a batch cut short leaves none that
 * wrongly claims completeness.
 */
#include "batch/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <ostream>

#include "batch/child.hpp"
#include "batch/progress.hpp"
#include "common/output_names.hpp"

namespace fs = std::filesystem;

namespace batch {
namespace {

// A stopped video gets this long to clean up after SIGTERM before SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);
// The terminal line is redrawn this often while nothing ends.
constexpr int kTickMs = 1000;
// The message column keeps this much of a run's standard error.
constexpr std::size_t kMessageLimit = 2000;
// shotscene's status for a command line it refuses (-1).
constexpr int kUsageStatus = 255;

// A signal handler gets no context, so the pipe and stopSignal are global: two runs in one process
// must not overlap. onSignal writes to [1], wait reads from [0], and -1 means no pipe.
int signalPipe[2] = {-1, -1};
// The first stop signal received, 0 for none. This type is one a handler may write while the loop
// reads it.
volatile sig_atomic_t stopSignal = 0;

void onSignal(int signal) {
    // The handler may interrupt code between a failed call and its look at errno, which write
    // could overwrite.
    const int saved = errno;
    // SIGCHLD only wakes the loop. A second stop signal does not replace the first, which the
    // result reports.
    if (signal != SIGCHLD && stopSignal == 0) stopSignal = signal;
    const char byte = 0;
    // A full pipe makes the write fail, which loses nothing: the bytes already in it wake poll.
    if (write(signalPipe[1], &byte, 1) < 0) {}
    errno = saved;
}

// Signal handlers for the run, put back as they were at its end.
class SignalScope {
public:
    SignalScope() {
        stopSignal = 0;
        // The pipe comes before the handlers that write to it. O_CLOEXEC keeps it out of the
        // children; O_NONBLOCK keeps the handler and the draining read from hanging. Without a
        // pipe poll ignores the -1 and wakes by its timeout alone.
        if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Children that are merely suspended send no SIGCHLD, only those that end.
        action.sa_flags = SA_NOCLDSTOP;
        for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &saved_[i]);
    }
    ~SignalScope() {
        // The old handlers return before the pipe closes, or a late signal could write to a closed
        // or reused descriptor.
        for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
        close(signalPipe[0]);
        close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    static constexpr int kCount = 4;
    static constexpr int kSignals[kCount] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[kCount];
};

// Wall clock time, because filesWritten compares it with the modification times of files.
long long realtimeNs() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// A run's standard error as one line: its lines joined, shortened to the end.
std::string messageFrom(const std::string& err) {
    std::string message;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t stop = err.find('\n', start);
        // The last line may lack its newline. Empty lines are dropped, so "one\n\ntwo\n" becomes
        // "one | two".
        if (stop == std::string::npos) stop = err.size();
        std::string line = err.substr(start, stop - start);
        start = stop + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        if (!message.empty()) message += " | ";
        message += line;
    }
    // The end is kept and the start cut, so a shortened message holds the last 2000 bytes after
    // the dots.
    if (message.size() > kMessageLimit) message = "..." + message.substr(message.size() - kMessageLimit);
    return message;
}

// A started child and the job it belongs to; index points into the jobs and the outcomes alike.
// timedOut tells a stop for lack of time from a stop of the whole batch.
struct Running {
    std::size_t index = 0;
    Child child;
    long long startNs = 0;
    bool timedOut = false;
};

// Holds the state of one batch and serves for a single run(). Jobs and settings are kept by
// reference, so they must outlive it.
class Runner {
public:
    Runner(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err)
        : jobs_(jobs), settings_(settings), progress_(err, settings.terminal, settings.quiet, jobs.size()) {
        // Sized once, so that outcome i belongs to job i and the references taken in begin and
        // settle stay valid.
        result_.outcomes.resize(jobs.size());
        bases_ = settings.allBases;
        if (bases_.empty())
            for (const Job& job : jobs) bases_.push_back(job.outputBase);
    }

    RunResult run() {
        SignalScope signals;
        std::size_t next = 0;
        for (;;) {
            const bool stopping = stopSignal != 0 || result_.refused;
            // begin may settle a job without starting a child, so a row of complete videos passes
            // in one round without taking a slot.
            while (!stopping && next < jobs_.size() && running_.size() < static_cast<std::size_t>(settings_.jobs))
                begin(next++);
            // Also when stopping, the loop ends only after the last child has been reaped and
            // settled.
            if (running_.empty() && (stopping || next >= jobs_.size())) break;
            wait();
            // Repeated each round while children remain, so Child::stop has to bear being called
            // again.
            if (stopSignal != 0 || result_.refused)
                for (auto& r : running_) r->child.stop(kStopGrace);
            checkTimeouts();
            collectEnded();
        }
        // Empty when the batch went through, as next then equals the number of jobs.
        for (std::size_t i = next; i < jobs_.size(); ++i) {
            result_.outcomes[i].status = kNotRun;
            result_.outcomes[i].message = result_.refused ? "not run: shotscene refused its command line"
                                                          : "not run: the batch was stopped";
        }
        result_.signal = stopSignal;
        progress_.close(settings_.summaryPath);
        return result_;
    }

private:
    // Starts a job, or settles it at once (complete already, or its video missing).
    void begin(std::size_t index) {
        const Job& job = jobs_[index];
        Outcome& outcome = result_.outcomes[index];
        const FileStamp video = stampOf(job.video);
        if (video.size < 0) {
            outcome.status = kFailed;
            outcome.message = "\"" + job.video + "\" does not exist";
            progress_.ended(job.video, outcome, false);
            return;
        }
        const std::string record = recordPath(job);
        if (!settings_.force) {
            const std::optional<Record> earlier = readRecord(record);
            if (earlier && whyNotComplete(*earlier, job.outputBase, video, settings_.toolOptions, settings_.tool).empty()) {
                // The earlier counts and seconds are taken over whole, so a skipped video still
                // shows its shots and scenes; only the status changes.
                outcome = earlier->outcome;
                outcome.status = kSkipped;
                progress_.ended(job.video, outcome, false);
                return;
            }
        }
        // From here on the old record no longer stands: a run cut short must
        // not leave it claiming the outputs it may have replaced.
        std::error_code ec;
        fs::remove(record, ec);
        if (!job.outputDir.empty()) fs::create_directories(job.outputDir, ec);
        if (ec) {
            outcome.status = kFailed;
            outcome.message = "cannot make output folder \"" + job.outputDir + "\": " + ec.message();
            progress_.ended(job.video, outcome, false);
            return;
        }
        auto running = std::make_unique<Running>();
        running->index = index;
        // Taken before the child starts, so that its first output cannot seem older than the run.
        running->startNs = realtimeNs();
        std::string error;
        if (!running->child.start(childCommand(job, settings_), error)) {
            outcome.status = kFailed;
            outcome.message = error;
            progress_.ended(job.video, outcome, false);
            return;
        }
        // Added only after a successful start, since collectEnded tries to reap whatever is in
        // running_.
        running_.push_back(std::move(running));
        progress_.started();
    }

    void wait() {
        // Built anew each round, as children come and go. A child without an open error stream is
        // left out but still reaped.
        std::vector<pollfd> fds;
        fds.push_back({signalPipe[0], POLLIN, 0});
        for (auto& r : running_)
            if (r->child.errFd() >= 0) fds.push_back({r->child.errFd(), POLLIN, 0});
        int timeout = kTickMs;
        // Time limits and the grace after a stop raise no event of their own, so poll returns
        // every 200 ms to check them.
        if (settings_.timeout > 0 || stopSignal != 0 || result_.refused) timeout = 200;
        poll(fds.data(), fds.size(), timeout);
        char drain[64];
        // Emptied entirely, as several signals may have left a byte each; one left behind would
        // make the next poll return at once.
        while (read(signalPipe[0], drain, sizeof drain) > 0) {}
        // Keeps the children's error pipes from filling up, which would block a child in its
        // write.
        for (auto& r : running_) r->child.readErr();
        progress_.tick();
    }

    void checkTimeouts() {
        if (settings_.timeout <= 0) return;
        const auto limit = std::chrono::duration<double>(settings_.timeout);
        for (auto& r : running_) {
            if (r->child.ended()) continue;
            // Once over the limit a child stays so, and stop is called each round until it has
            // ended.
            if (r->timedOut || Child::Clock::now() - r->child.startedAt() > limit) {
                r->timedOut = true;
                r->child.stop(kStopGrace);
            }
        }
    }

    void collectEnded() {
        // The iterator moves on by hand only where nothing is erased; erase already returns the
        // next element.
        for (auto it = running_.begin(); it != running_.end();) {
            Running& r = **it;
            if (!r.child.reap()) {
                ++it;
                continue;
            }
            r.child.finish();
            settle(r);
            it = running_.erase(it);
        }
    }

    void settle(Running& r) {
        const Job& job = jobs_[r.index];
        Outcome& outcome = result_.outcomes[r.index];
        const int status = shellStatus(r.child.waitStatus());
        const bool signalled = WIFSIGNALED(r.child.waitStatus());
        outcome.exitStatus = status;
        outcome.seconds =
            std::chrono::duration<double>(Child::Clock::now() - r.child.startedAt()).count();
        outcome.message = messageFrom(r.child.err());
        Record record;
        record.video = stampOf(job.video);
        record.options = settings_.toolOptions;
        record.tool = settings_.tool;
        // The order matters: a timeout also calls stop, and a stopped child may end by a signal.
        // Tested later, a timeout would read as interrupted, and either as a crash.
        if (r.timedOut) {
            outcome.status = kTimeout;
            outcome.message = "stopped after " + std::to_string(static_cast<long>(settings_.timeout)) +
                              " s" + (outcome.message.empty() ? "" : ": " + outcome.message);
        } else if (r.child.stopping()) {
            outcome.status = kInterrupted;
        } else if (signalled) {
            outcome.status = kCrashed;
            const std::string name = strsignal(WTERMSIG(r.child.waitStatus()));
            outcome.message = "ended by signal " + std::to_string(WTERMSIG(r.child.waitStatus())) + " (" +
                              name + ")" + (outcome.message.empty() ? "" : ": " + outcome.message);
        } else if (status != 0) {
            outcome.status = kFailed;
            // The options are the same for every video, so one refusal ends the batch: run starts
            // no more jobs and stops the running ones.
            if (status == kUsageStatus) {
                result_.refused = true;
                outcome.message = "shotscene refused its command line: " + outcome.message;
            }
        } else if (!countResults(job.outputBase, outcome)) {
            outcome.status = kFailed;
            outcome.message = "shotscene ended well but \"" +
                              shotscene::outputPath(job.outputBase, shotscene::Output::ShotList) +
                              "\" or \"" + shotscene::outputName(shotscene::Output::SceneList).suffix +
                              "\" cannot be read";
        } else {
            outcome.status = kOk;
            // Only an ok run records outputs. The bases of the other videos keep their files out
            // of this list.
            record.outputs = filesWritten(job.outputBase, r.startNs, bases_);
        }
        // An interrupted run leaves no record: the next batch redoes it.
        if (outcome.status != kInterrupted) {
            record.outcome = outcome;
            std::string error;
            // A record that cannot be written does not change the status: the video stays ok in
            // this batch, with a note in its message.
            if (!writeRecord(recordPath(job), record, error))
                outcome.message += (outcome.message.empty() ? "" : " | ") +
                                   std::string("no record kept, the next batch redoes it: ") + error;
        }
        progress_.ended(job.video, outcome, true);
    }

    const std::vector<Job>& jobs_;
    const RunSettings& settings_;
    Progress progress_;
    RunResult result_;
    std::vector<std::string> bases_;
    std::deque<std::unique_ptr<Running>> running_;
};

}  // namespace

// Builds the arguments one by one, so spaces in a path need no quoting. The "--" before the video
// ends the options, so that a file named "-x.mp4" is not read as one.
std::vector<std::string> childCommand(const Job& job, const RunSettings& settings) {
    std::vector<std::string> argv = {settings.shotscene, "--quiet", "--threads",
                                     std::to_string(settings.threads)};
    if (settings.timings) argv.push_back("--timings");
    argv.insert(argv.end(), settings.toolOptions.begin(), settings.toolOptions.end());
    if (!job.outputDir.empty()) {
        argv.push_back("--output-dir");
        argv.push_back(job.outputDir);
    }
    argv.push_back("--");
    argv.push_back(job.video);
    return argv;
}

RunResult runJobs(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err) {
    return Runner(jobs, settings, err).run();
}

}  // namespace batch
