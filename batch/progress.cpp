/*
 * Counts the videos of a batch as they start and settle, and shows the counts on the given stream.
 * started() and ended() change the counters and the list of running names, then call tick(), which
 * draws the text built by line() when the stream is a terminal and not quiet. drawn_ remembers
 * that such a line stands on the screen, so that clearLine() takes it away before other text is
 * printed. close() leaves the counters aside and counts afresh from the outcomes it is given.
 */
#include "batch/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "batch/text.hpp"
#include "common/counted.hpp"

namespace batch {
namespace {

// Columns of the progress line where the terminal does not say.
constexpr std::size_t kFallbackWidth = 79;

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Rounds to whole seconds before choosing the form, so 3599.6 becomes 3600 and prints as 1:00:00
// instead of 59:60; 125 prints as 2:05.
std::string duration(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

Progress::Progress(std::ostream& err, bool terminal, bool quiet, std::size_t total)
    : err_(err), terminal_(terminal), quiet_(quiet), total_(total) {}

void Progress::started(const std::string& video) {
    ++running_;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    runningNames_.push_back(shownText(video.substr(video.find_last_of('/') + 1)));
    tick();
}

std::string Progress::line() const {
    std::string text = "[";
    text.append(std::to_string(done_)).append("/").append(std::to_string(total_)).append("] ");
    text.append(std::to_string(ok_)).append(" ok, ").append(std::to_string(failed_)).append(" failed, ");
    text.append(std::to_string(skipped_)).append(" skipped, ").append(std::to_string(running_));
    text.append(" running");
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Only videos that ran count here, as skipped ones would inflate the rate: 6 runs in 120
    // seconds give 3.0 videos/min.
    if (ran_ > 0 && elapsed > 0) {
        const double perMinute = 60.0 * static_cast<double>(ran_) / elapsed;
        text.append(", ").append(fixed(perMinute, 1)).append(" videos/min");
        // Scales the elapsed time by bytes: 100 seconds for 2 GB with 6 GB to go gives 300, shown
        // as 5:00. Without bytes run there is nothing to divide by.
        if (done_ < total_ && bytesRan_ > 0)
            text.append(", ")
                .append(duration(elapsed * static_cast<double>(bytesLeft_) / static_cast<double>(bytesRan_)))
                .append(" left");
    }
    // The names last: what does not fit the terminal is cut off.
    std::string names;
    for (const std::string& name : runningNames_) names.append(names.empty() ? ": " : ", ").append(name);
    return text + names;
}

void Progress::clearLine() {
    if (drawn_) err_ << "\r\033[K";
    drawn_ = false;
}

void Progress::ended(const std::string& video, const Outcome& outcome, bool ran, long long bytes) {
    ++done_;
    // A negative size counts as 0, and the rest stops at 0, so the time left cannot turn negative.
    bytesLeft_ = std::max(0LL, bytesLeft_ - std::max(0LL, bytes));
    // A video that never started must not come off running_: the counter is unsigned and would
    // wrap at 0.
    if (ran) {
        --running_;
        ++ran_;
        bytesRan_ += std::max(0LL, bytes);
        const std::string name = shownText(video.substr(video.find_last_of('/') + 1));
        // The name is shortened as in started(), or it would not be found. Videos of the same name
        // in different folders share equal entries, so it does not matter which one goes.
        const auto it = std::find(runningNames_.begin(), runningNames_.end(), name);
        if (it != runningNames_.end()) runningNames_.erase(it);
    }
    if (outcome.status == kOk) ++ok_;
    else if (outcome.status == kSkipped) ++skipped_;
    else ++failed_;
    const bool failure = !succeeded(outcome);
    // Failures are printed even when quiet or on a terminal; successes only in a log that is not
    // quiet.
    if (failure || (!quiet_ && !terminal_)) {
        clearLine();
        std::string text = "shotscene-batch: [" + std::to_string(done_) + "/" + std::to_string(total_) +
                           "] " + outcome.status + " \"" + shownText(video) + "\"";
        if (outcome.status == kOk || outcome.status == kSkipped)
            text += " (" + shotscene::counted(outcome.shots, "shot") + ", " +
                    shotscene::counted(outcome.scenes, "scene") + ", " + fixed(outcome.seconds, 1) + " s)";
        if (failure && !outcome.message.empty()) text += ": " + shownText(outcome.message);
        err_ << text << std::endl;
    }
    tick();
}

void Progress::tick() {
    if (!terminal_ || quiet_) return;
    // One line that never wraps, or it could not be redrawn in place.
    winsize size {};
    // A terminal that reports 0 columns gets the fallback too; one of 80 columns is given 79.
    const std::size_t width =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : kFallbackWidth;
    std::string text = line();
    text = cutToWidth(text, width);
    err_ << "\r\033[K" << text << std::flush;
    drawn_ = true;
}

void Progress::close(const std::string& where, const std::vector<Outcome>& outcomes) {
    clearLine();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Statuses in the order of a run's life; any other after them.
    std::vector<std::pair<std::string, std::size_t>> counts;
    for (const char* status : {kOk, kSkipped, kFailed, kCrashed, kTimeout, kInterrupted, kCancelled,
                               kTimeLimit, kTaskEnded, kIncomplete, kQuarantined, kCollision, kBusy, kNotRun})
        counts.emplace_back(status, 0);
    for (const Outcome& o : outcomes) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == o.status; });
        if (it == counts.end()) it = counts.insert(counts.end(), {o.status, 0});
        ++it->second;
    }
    err_ << "shotscene-batch: ";
    bool first = true;
    for (const auto& [status, count] : counts) {
        // ok, failed and skipped always; the others where they occur.
        if (count == 0 && status != kOk && status != kFailed && status != kSkipped) continue;
        err_ << (first ? "" : ", ") << count << " " << status;
        first = false;
    }
    err_ << " of " << outcomes.size() << " in " << duration(elapsed);
    if (!where.empty()) err_ << "; summary in " << where;
    err_ << std::endl;
}

}  // namespace batch
