#include "batch/runner.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <deque>
#include <map>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "batch/child.hpp"
#include "batch/lock.hpp"
#include "batch/outputs.hpp"
#include "batch/probe.hpp"
#include "batch/progress.hpp"
#include "batch/run_end.hpp"
#include "batch/text.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "common/signal_reader.hpp"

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
// Records read at once before the first video starts, and how many videos
// each reader takes at a time.
constexpr std::size_t kDecideThreads = 8;
constexpr std::size_t kDecideChunk = 256;

// What stops the batch (SIGINT, SIGTERM, SIGHUP), and SIGCHLD, which wakes
// it when a run ends.
sigset_t runSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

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

// What changed of a video since `before` (its stamp and fingerprint as its
// run began); "" when nothing did.
// `after` is the fingerprint read once the run ended ("" when it could not
// be read in time).
std::string changedSince(const std::string& path, const FileStamp& before, const std::string& fingerprint,
                         const std::string& after) {
    const FileStamp now = stampOf(path);
    if (now.size != before.size) return "the video's size changed";
    if (now.mtimeNs != before.mtimeNs) return "the video was modified";
    if (!fingerprint.empty() && after != fingerprint)
        return after.empty() ? "the video could not be read again in time" : "the video's bytes changed";
    return "";
}

// A "running" record whose batch ended before the run did, read with how
// the run ended (`note`, from its supervisor): a process stopped as its batch
// ended is an interrupted run, no try; any other end stays a try, its record
// now saying what happened (for the quarantine's message).
void foldRunEnd(const std::string& path, const std::string& note) {
    const std::optional<RunEnd> end = runEndFrom(note);
    std::optional<Record> record = readRecord(path);
    if (!end || !record || record->outcome.status != kRunning) return;
    record->outcome.message = describeRunEnd(*end);
    if (!countsAsTry(*end)) {
        record->outcome.status = kInterrupted;
        record->tries = 0;
    }
    std::string error;
    writeRecord(path, *record, error);
}

struct Running {
    // Waiting for what its file holds, then for a free slot, then running,
    // then (once ended) for its fingerprint again.
    enum Phase { Probing, Ready, Started, Checking } phase = Probing;
    std::size_t index = 0;
    Child child;
    long long startNs = 0;
    bool timedOut = false;
    BaseLock lock;
    FileStamp video;  // as the run began, with facts.fingerprint
    VideoFacts facts;
    std::string after;  // its fingerprint once its run ended
    Child::Clock::time_point askedAt;
    double limit = 0;  // seconds it may take; 0: no limit
};

// A video whose file has not been read after this long is taken for a
// stalled one (a network file, a lease being broken): it keeps its place
// until the probe's own limit, but no longer holds a slot, so that the next
// videos start. Until then the videos start in their order.
constexpr auto kStalledAfter = std::chrono::seconds(5);
// Stalled videos that may wait so at once, beside the slots.
constexpr std::size_t kStalledAtMost = 4;

// The seconds a video may take: --timeout, or --timeout Nx times its
// duration, the larger of the two; 0 for no limit.
double timeLimit(const RunSettings& settings, const VideoFacts& facts) {
    const double scaled = settings.timeoutFactor > 0 && facts.seconds > 0 ? settings.timeoutFactor * facts.seconds : 0;
    return std::max(settings.timeout, scaled);
}

class Runner {
public:
    Runner(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err,
           std::vector<Outcome> given)
        : jobs_(jobs),
          settings_(settings),
          err_(err),
          progress_(err, settings.terminal, settings.quiet, jobs.size()),
          outputs_(outputChoice(settings.toolOptions)) {
        result_.outcomes = std::move(given);
        result_.outcomes.resize(jobs.size());
        result_.settled.assign(jobs.size(), false);
        if (!settings.journalPath.empty())
            journal_ = std::fopen(settings.journalPath.c_str(), "abe");  // not the videos
        // The time left is reckoned in bytes of video, which long videos have more of.
        long long total = 0;
        for (const Job& job : jobs) {
            sizes_.push_back(settings.terminal ? std::max(0LL, stampOf(job.video).size) : 0);
            total += sizes_.back();
        }
        progress_.setTotalBytes(total);
    }
    ~Runner() {
        if (journal_ != nullptr) std::fclose(journal_);
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    RunResult run() {
        // What the checks before the run freed goes back to the system: the
        // records are read on threads of their own, whose memory is new.
        malloc_trim(0);
        findSettled();
        std::size_t next = 0;
        const std::size_t slots = static_cast<std::size_t>(settings_.jobs);
        for (;;) {
            const bool stopping = stopSignal_ != 0 || result_.refused;
            if (stopping) dropUnstarted();
            startReady(slots);
            const std::size_t stalled = countStalled();
            while (!stopping && next < jobs_.size() && stalled < kStalledAtMost &&
                   running_.size() - count(Running::Checking) - stalled < slots)
                begin(next++);
            if (running_.empty() && (stopping || next >= jobs_.size())) break;
            wait();
            if (stopSignal_ != 0 || result_.refused)
                for (auto& r : running_) r->child.stop(kStopGrace);
            takeAnswers();
            checkTimeouts();
            collectEnded();
        }
        for (std::size_t i = next; i < jobs_.size(); ++i) {
            if (!result_.outcomes[i].status.empty()) continue;
            result_.outcomes[i].status = kNotRun;
            result_.outcomes[i].message = result_.refused ? "not run: shotscene refused its command line"
                                                          : "not run: the batch was stopped";
        }
        result_.signal = stopSignal_;
        std::string where = settings_.summaryPath, error;
        if (settings_.writeSummary && !settings_.writeSummary(result_, error)) {
            where.clear();
            result_.summaryFailed = true;
            progress_.clearLine();
            err_ << "shotscene-batch: the summary cannot be written: " << error << std::endl;
        }
        progress_.close(where, result_.outcomes);
        return std::move(result_);
    }

private:
    // The videos settled without a run (complete already, missing, not a
    // regular file), found on several threads before the first video starts:
    // resuming an archive is reading a record per video. Their outcomes are
    // set; every other video is decided again, under its lock, as it starts.
    void findSettled() {
        const std::size_t threads =
            std::min<std::size_t>({kDecideThreads, std::max(1U, std::thread::hardware_concurrency()),
                                   jobs_.size() / kDecideChunk + 1});
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t start; (start = next.fetch_add(kDecideChunk)) < jobs_.size();)
                for (std::size_t i = start; i < std::min(start + kDecideChunk, jobs_.size()); ++i) {
                    if (!result_.outcomes[i].status.empty()) continue;
                    Decision decision = decide(jobs_[i], settings_);
                    // A quarantine is decided again under the video's lock.
                    if (decision.action == Decision::Settled && decision.outcome.status != kQuarantined)
                        result_.outcomes[i] = std::move(decision.outcome);
                }
        };
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers) helper.join();
    }

    // Starts a job, or settles it at once (complete already, or its video missing).
    void settleAt(std::size_t index, bool ran) {
        result_.settled[index] = true;
        progress_.ended(jobs_[index].video, result_.outcomes[index], ran, sizes_[index]);
        if (result_.outcomes[index].status != kSkipped) appendJournal(index);
    }

    // One JSON line per video as it ends (but not for a skipped one, whose
    // record says it all), so that a batch killed outright, or a run whose
    // record cannot be written, still says what came of it. "path" is the
    // video as the batch's own files keep paths (see pathJson).
    void appendJournal(std::size_t index) {
        if (journal_ == nullptr) return;
        const Outcome& o = result_.outcomes[index];
        const std::string line =
            "{\"video\":" + jsonString(jobs_[index].video) +
            ",\"path\":" + dumpJson(pathJson(jobs_[index].video), -1) +
            ",\"status\":" + jsonString(o.status) +
            ",\"exit_status\":" + (o.exitStatus < 0 ? std::string("null") : std::to_string(o.exitStatus)) +
            ",\"seconds\":" + std::to_string(o.seconds) + ",\"message\":" + jsonString(o.message) + "}\n";
        std::fwrite(line.data(), 1, line.size(), journal_);
        std::fflush(journal_);
    }

    void begin(std::size_t index) {
        const Job& job = jobs_[index];
        Outcome& outcome = result_.outcomes[index];
        if (!outcome.status.empty()) {  // settled before the batch began, or found complete
            settleAt(index, false);
            return;
        }
        // Decided under its lock, where a "running" record is known to be of
        // a run that ended and not of another batch's live one.
        std::error_code ec;
        if (!job.outputDir.empty()) fs::create_directories(job.outputDir, ec);
        if (ec) {
            outcome.status = kFailed;
            outcome.message = "cannot make output folder \"" + job.outputDir + "\": " + ec.message();
            settleAt(index, false);
            return;
        }
        BaseLock lock(lockPath(job));
        if (!lock.held()) {
            outcome.status = lock.busy() ? kBusy : kFailed;
            outcome.message = lock.busy()
                                  ? "another batch is running it now (it holds \"" + lockPath(job) + "\")"
                                  : lock.error();
            settleAt(index, false);
            return;
        }
        if (const std::string note = lock.takeNote(); !note.empty()) foldRunEnd(recordPath(job), note);
        Decision decision = decide(job, settings_);
        if (decision.action != Decision::Run) {
            outcome = decision.outcome;
            settleAt(index, false);
            return;
        }
        auto running = std::make_unique<Running>();
        running->lock = std::move(lock);
        running->video = decision.video;
        running->video.path = recordedVideoPath(job.video);
        running->index = index;
        running->askedAt = Child::Clock::now();
        tries_[index] = decision.tries;
        probes_.ask(index, job.video, /*withReader=*/true);
        running_.push_back(std::move(running));
    }

    std::size_t count(Running::Phase phase) const {
        return static_cast<std::size_t>(std::count_if(running_.begin(), running_.end(),
                                                      [phase](const auto& r) { return r->phase == phase; }));
    }

    std::size_t countStalled() const {
        const Child::Clock::time_point now = Child::Clock::now();
        return static_cast<std::size_t>(std::count_if(running_.begin(), running_.end(), [now](const auto& r) {
            return r->phase == Running::Probing && now - r->askedAt > kStalledAfter;
        }));
    }

    Running* find(std::size_t index) {
        for (auto& r : running_)
            if (r->index == index) return r.get();
        return nullptr;
    }

    // A video whose file could not be read in time is not run: its run would
    // wait on the same file.
    void takeAnswers() {
        for (ProbeAnswer& answer : probes_.take()) {
            Running* r = find(answer.id);
            if (r == nullptr) continue;  // dropped meanwhile
            if (r->phase == Running::Checking) {
                r->after = answer.facts.fingerprint;
                settle(*r);
                erase(*r);
            } else if (!answer.answered) {
                Outcome& outcome = result_.outcomes[r->index];
                outcome.status = kFailed;
                outcome.message = "\"" + jobs_[r->index].video +
                                  "\" could not be read within the time limit (a stalled network file or "
                                  "device?); not run, the next batch tries it again";
                settleAt(r->index, false);
                erase(*r);
            } else {
                r->facts = std::move(answer.facts);
                r->phase = Running::Ready;
            }
        }
    }

    void erase(const Running& gone) {
        running_.erase(std::find_if(running_.begin(), running_.end(),
                                    [&gone](const auto& r) { return r.get() == &gone; }));
    }

    // Videos not started yet when the batch stops are not run.
    void dropUnstarted() {
        for (auto it = running_.begin(); it != running_.end();) {
            if ((*it)->phase != Running::Probing && (*it)->phase != Running::Ready) {
                ++it;
                continue;
            }
            Outcome& outcome = result_.outcomes[(*it)->index];
            outcome.status = kNotRun;
            outcome.message = result_.refused ? "not run: shotscene refused its command line"
                                              : "not run: the batch was stopped";
            it = running_.erase(it);
        }
    }

    void startReady(std::size_t slots) {
        for (auto& r : running_)
            if (r->phase == Running::Ready && count(Running::Started) < slots) start(*r);
        for (auto it = running_.begin(); it != running_.end();)
            it = (*it)->phase == Running::Ready && result_.settled[(*it)->index] ? running_.erase(it)
                                                                                 : std::next(it);
    }

    // From here on the old record no longer stands: a run cut short must
    // not leave it claiming the outputs it may have replaced. The one
    // written instead says that the video is running, and how often it has
    // been started before without an end.
    void start(Running& r) {
        const Job& job = jobs_[r.index];
        Record started;
        started.video = r.video;
        started.fingerprint = r.facts.fingerprint;
        started.options = settings_.toolOptions;
        started.tool = settings_.tool;
        started.outcome.status = kRunning;
        started.tries = tries_[r.index] + 1;
        started.job = settings_.job;
        std::string writeError;
        std::error_code ec;
        if (!writeFirstRecord(recordPath(job), started, writeError)) fs::remove(recordPath(job), ec);
        tries_[r.index] = started.tries;
        r.startNs = realtimeNs();
        r.limit = timeLimit(settings_, r.facts);
        std::string error;
        if (!r.child.start(supervisor_, r.lock.fd(), childCommand(job, settings_), error)) {
            result_.outcomes[r.index].status = kFailed;
            result_.outcomes[r.index].message = error;
            settleAt(r.index, false);
            return;
        }
        r.phase = Running::Started;
        progress_.started(job.video);
    }

    void wait() {
        std::vector<pollfd> fds;
        fds.push_back({signals_.fd(), POLLIN, 0});
        for (auto& r : running_)
            if (r->child.errFd() >= 0) fds.push_back({r->child.errFd(), POLLIN, 0});
        probes_.addFds(fds);
        int timeout = kTickMs;
        if (settings_.timeout > 0 || settings_.timeoutFactor > 0 || stopSignal_ != 0 || result_.refused ||
            probes_.busy())
            timeout = 200;
        poll(fds.data(), fds.size(), timeout);
        while (const int signal = signals_.take())
            if (signal != SIGCHLD && stopSignal_ == 0) stopSignal_ = signal;
        for (auto& r : running_)
            if (r->phase == Running::Started) r->child.readErr();
        progress_.tick();
    }

    void checkTimeouts() {
        for (auto& r : running_) {
            if (r->child.ended() || r->limit <= 0) continue;
            if (r->timedOut || Child::Clock::now() - r->child.startedAt() > std::chrono::duration<double>(r->limit)) {
                r->timedOut = true;
                r->child.stop(kStopGrace);
            }
        }
    }

    // A run that ended well has its video read once more (to see that it
    // did not change meanwhile) before it is settled.
    void collectEnded() {
        for (auto it = running_.begin(); it != running_.end();) {
            Running& r = **it;
            if (r.phase != Running::Started || !r.child.reap()) {
                ++it;
                continue;
            }
            r.child.finish();
            const int status = r.child.waitStatus();
            if (!r.timedOut && !r.child.stopping() && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                !r.facts.fingerprint.empty()) {
                r.phase = Running::Checking;
                probes_.ask(r.index, jobs_[r.index].video, /*withReader=*/false);
                ++it;
                continue;
            }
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
        outcome.duration = r.facts.seconds;
        outcome.fps = r.facts.fps;
        keepRunLog(job, r.child.err());
        Record record;
        record.video = r.video;
        record.fingerprint = r.facts.fingerprint;
        record.options = settings_.toolOptions;
        record.tool = settings_.tool;
        record.job = settings_.job;
        record.tries = tries_[r.index];
        tries_.erase(r.index);
        std::string shotList, sceneList;  // read once, for the counts and the outputs they name
        if (r.timedOut) {
            outcome.status = kTimeout;
            outcome.message = "stopped after " + std::to_string(static_cast<long>(r.limit)) +
                              " s" + (outcome.message.empty() ? "" : ": " + outcome.message);
        } else if (r.child.stopping()) {
            outcome.status = stopStatus();
            // A cancelled task is no fault of the video's.
            if (outcome.status != kTimeLimit) record.tries = std::max(0, record.tries - 1);
        } else if (signalled) {
            outcome.status = kCrashed;
            const std::string name = strsignal(WTERMSIG(r.child.waitStatus()));
            outcome.message = "ended by signal " + std::to_string(WTERMSIG(r.child.waitStatus())) + " (" +
                              name + ")" + (outcome.message.empty() ? "" : ": " + outcome.message);
        } else if (status != 0) {
            outcome.status = kFailed;
            if (status == kUsageStatus) {
                result_.refused = true;
                outcome.message = "shotscene refused its command line: " + outcome.message;
            }
        } else if (!countResults(job.outputBase, outcome, &shotList, &sceneList)) {
            outcome.status = kFailed;
            outcome.message = "shotscene ended well but \"" +
                              shotscene::outputPath(job.outputBase, shotscene::Output::ShotList) +
                              "\" or \"" + shotscene::outputName(shotscene::Output::SceneList).suffix +
                              "\" cannot be read";
        } else {
            outcome.status = kOk;
            record.outputs = filesWritten(expectedOutputs(outputs_, job.outputBase, shotList, sceneList),
                                          job.outputBase, r.startNs);
            for (const FileStamp& file : record.outputs) outcome.outputs.push_back(file.path);
            if (const std::string change = changedSince(job.video, r.video, r.facts.fingerprint, r.after);
                !change.empty()) {
                outcome.status = kFailed;
                outcome.message = change +
                                  " while it was analysed: its results may be of what it held before "
                                  "(the next batch runs it again)";
            }
        }
        if (!endedItsTask(outcome.status)) record.tries = 0;
        // Every end is recorded: none but "ok" counts as complete, so the
        // next batch redoes the others.
        outcome.size = record.video.size;
        record.outcome = outcome;
        std::string error;
        if (!writeRecord(recordPath(job), record, error)) {
            std::error_code ec;
            fs::remove(recordPath(job), ec);
            outcome.message += (outcome.message.empty() ? "" : " | ") +
                               std::string("no record kept, the next batch redoes it: ") + error;
        }
        settleAt(r.index, true);
    }

    // The whole of what the run wrote on standard error (the message column
    // holds it on one line, shortened); an earlier run's log goes.
    static void keepRunLog(const Job& job, const std::string& text) {
        std::error_code ec;
        fs::remove(runLogPath(job), ec);
        std::string error;
        if (!text.empty()) shotscene::writeWholeFile(runLogPath(job), text, error);
    }

    // What a stopped run is called: in a Slurm task what stopped the task,
    // else "interrupted". Asked once.
    std::string stopStatus() {
        if (stopStatus_.empty())
            stopStatus_ =
                settings_.stopCause != nullptr && stopSignal_ == SIGTERM ? settings_.stopCause() : "";
        if (stopStatus_.empty()) stopStatus_ = kInterrupted;
        return stopStatus_;
    }

    const std::vector<Job>& jobs_;
    const RunSettings& settings_;
    std::ostream& err_;
    Progress progress_;
    RunResult result_;
    OutputChoice outputs_;
    std::FILE* journal_ = nullptr;
    // Taken for the run's length; the first that stops it is kept.
    shotscene::SignalReader signals_{runSignals()};
    int stopSignal_ = 0;
    ProbeQueue probes_;
    const std::string supervisor_ = supervisorProgram();
    std::map<std::size_t, int> tries_;  // of the running videos
    std::vector<long long> sizes_;      // of the videos, on a terminal
    std::string stopStatus_;
    std::deque<std::unique_ptr<Running>> running_;
};

}  // namespace

Decision decide(const Job& job, const RunSettings& settings) {
    Decision d;
    d.video.path = job.video;
    struct stat info {};
    if (stat(job.video.c_str(), &info) != 0) {
        d.action = Decision::Settled;
        d.outcome.status = kFailed;
        d.outcome.message = "\"" + job.video + "\" does not exist";
        return d;
    }
    d.video.size = info.st_size;
    d.video.mtimeNs = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    // Opening a FIFO or a device would wait on it, or read what it sends.
    if (!S_ISREG(info.st_mode)) {
        d.action = Decision::Settled;
        d.outcome.status = kFailed;
        d.outcome.message =
            "\"" + job.video + "\" is not a regular file (a FIFO, device or socket is not read)";
        return d;
    }
    const std::optional<Record> earlier = readRecord(recordPath(job));
    // A forced batch redoes complete videos, except in a Slurm task those
    // that its own job did already (a requeued task of the same submission).
    const bool forced = settings.force && (settings.job.empty() || !earlier || earlier->job != settings.job);
    d.why = earlier ? whyNotComplete(*earlier, job.outputBase, d.video, settings.toolOptions, settings.tool)
                    : "no record of a run";
    if (!forced && d.why.empty()) {
        d.action = Decision::Settled;
        d.outcome = earlier->outcome;
        d.outcome.status = kSkipped;
        for (const FileStamp& file : earlier->outputs) d.outcome.outputs.push_back(file.path);
        return d;
    }
    if (forced && d.why.empty()) d.why = "--force";
    d.tries = earlier && endedItsTask(earlier->outcome.status) ? earlier->tries : 0;
    if (d.tries >= settings.maxTries && !settings.force) {
        d.action = Decision::Settled;
        d.outcome.status = kQuarantined;
        const std::string last =
            earlier->outcome.status == kTimeLimit ? "its Slurm task reached its time limit"
            : !earlier->outcome.message.empty()
                ? earlier->outcome.message
                : "its batch ended and no process was left to see how the video's own process ended: "
                  "killed, out of memory, the node lost";
        d.outcome.message = "its run was cut off " + std::to_string(d.tries) +
                            " times with the process running it, which left no end in its record (the last "
                            "time " +
                            last + "; --force tries it again)";
    }
    return d;
}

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

RunResult runJobs(const std::vector<Job>& jobs, const RunSettings& settings, std::ostream& err,
                  std::vector<Outcome> given) {
    return Runner(jobs, settings, err, std::move(given)).run();
}

}  // namespace batch
