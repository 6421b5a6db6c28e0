/*
 * Draws a progress line that is rewritten in place with carriage returns, and estimates the time
 * left for the whole run. plan() sets the stages and expect() refines them; start() or phase()
 * then opens each one, advance() counts units, and finish() wipes the line. The first planned
 * stage sets the measure: its seconds per unit, kept in secondsPerFrame_, price later stages
 * through their expected units and weights. Several threads may call advance(): atomics choose
 * which one draws, and drawing_ guards the output.
 */
#include "app/run/progress.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

namespace shotscene {
namespace {

constexpr int kBarWidth = 20;
constexpr std::size_t kStageWidth = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// The rate is not shown before this much time has passed: it would be noise.
constexpr double kMinSecondsForRate = 0.2;

// "M:SS", or "H:MM:SS" from an hour on.
std::string clockText(double seconds) {
    // Rounded before it is split, so 59.6 gives 1:00 and not 0:60; 3725 gives 1:02:05.
    const long long total = std::llround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

bool rateKnown(long long done, double seconds) { return seconds >= kMinSecondsForRate && done > 0; }

}  // namespace

std::string progressLine(const ProgressState& s, std::size_t width) {
    char text[160];
    std::string tag;
    if (s.stageCount > 0) {
        std::snprintf(text, sizeof text, "[%d/%d] ", s.stageNumber, s.stageCount);
        tag = text;
    }
    std::string name = s.stage;
    std::string padded = name;
    if (padded.size() < kStageWidth) padded.resize(kStageWidth, ' ');
    std::string bar, count, rate, left;
    if (s.total > 0) {
        // A count beyond the total would make the length of the dotted part negative, so the bar
        // is capped while the printed count is not. With 50 of 200 done, 50 * 20 / 200 fills 5 of
        // the 20 places.
        const long long shown = std::min(s.done, s.total);
        const int filled = static_cast<int>(shown * kBarWidth / s.total);
        bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
        std::snprintf(text, sizeof text, "%lld/%lld %s", s.done, s.total, s.unit.c_str());
    } else {
        std::snprintf(text, sizeof text, "%lld %s", s.done, s.unit.c_str());
    }
    count = text;
    if (rateKnown(s.done, s.seconds)) {
        const double perSecond = static_cast<double>(s.done) / s.seconds;
        std::snprintf(text, sizeof text, perSecond >= 100.0 ? "  %.0f %s/s" : "  %.1f %s/s",
                      perSecond, s.unit.c_str());
        rate = text;
    }
    if (s.runSecondsLeft >= 0.0) left = clockText(s.runSecondsLeft) + " left";
    const std::string tail = left.empty() ? "" : "  " + left;
    // The most that fits, the parts least needed left out first: the time
    // left goes last.
    std::vector<std::string> lines;
    if (s.counting)
        lines = {tag + padded + " " + bar + count + rate + tail, tag + padded + " " + bar + count + tail,
                 tag + name + " " + count + tail};
    else
        lines = {tag + name + "..." + tail};
    lines.push_back(tag + name + (left.empty() ? "" : " " + left));
    lines.push_back(tag + (left.empty() ? name : left));
    lines.push_back(left);
    // Width 0 means no limit, so the fullest line is taken. An empty `left` is skipped; when
    // nothing fits, the tag and name are cut to the width.
    for (const std::string& line : lines)
        if (!line.empty() && (width == 0 || line.size() <= width)) return line;
    return (tag + name).substr(0, width);
}

// Seconds left for the whole run, or -1 when that cannot be told. In the first stage, 250 of 1000
// frames in 10 s leave 750 * 10 / 250 = 30 s; a later stage of 90 units at weight 4 adds 90 * 4 *
// 0.04 = 14.4 s.
double runSecondsLeft(const std::vector<ProgressStage>& plan, std::size_t current, long long done,
                      long long total, double seconds, double secondsPerFrame) {
    // The first stage's length is not known: neither is the run's.
    if (current == 0 && total == 0 && secondsPerFrame < 0.0) return -1.0;
    const bool ownRate = rateKnown(done, seconds);
    if (secondsPerFrame < 0.0 && current == 0 && ownRate) secondsPerFrame = seconds / done;
    double left = 0.0;
    // The stage's own rate is preferred; until it is known, the first stage's cost per frame times
    // this stage's weight stands in.
    if (total > done) {
        if (ownRate)
            left += static_cast<double>(total - done) * seconds / done;
        else if (secondsPerFrame >= 0.0 && current < plan.size())
            left += static_cast<double>(total - done) * secondsPerFrame * plan[current].weight;
        else
            return -1.0;
    }
    for (std::size_t j = current + 1; j < plan.size(); ++j) {
        // Passed over before the cost is checked, so a stage with nothing expected cannot make the
        // estimate unknown.
        if (plan[j].expected <= 0) continue;
        if (secondsPerFrame < 0.0) return -1.0;
        left += static_cast<double>(plan[j].expected) * plan[j].weight * secondsPerFrame;
    }
    return left;
}

void ProgressBar::plan(std::vector<ProgressStage> stages) {
    plan_ = std::move(stages);
    current_ = plan_.size();
}

// A name that is not in the plan changes nothing, so callers may announce stages the run will not
// have. A negative weight keeps the one already set.
void ProgressBar::expect(const std::string& stage, long long units, double weight) {
    for (ProgressStage& s : plan_)
        if (s.name == stage) {
            s.expected = units;
            if (weight >= 0.0) s.weight = weight;
        }
}

void ProgressBar::start(std::string stage, long long total) {
    if (!enabled_) return;
    // Must come before current_, started_ and done_ are overwritten, as the rate of the stage
    // being left is worked out from them.
    leaveStage();
    current_ = static_cast<std::size_t>(
        std::find_if(plan_.begin(), plan_.end(), [&](const ProgressStage& s) { return s.name == stage; }) -
        plan_.begin());
    stage_ = stage;
    counting_ = true;
    total_ = total;
    if (current_ < plan_.size()) plan_[current_].expected = total;
    started_ = now_();
    done_ = 0;
    nextDrawNanos_ = 0;  // the first unit draws the line at once
}

void ProgressBar::advance() {
    if (!enabled_) return;
    const long long done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(now_() - started_).count();
    long long due = nextDrawNanos_.load(std::memory_order_relaxed);
    if (now < due) return;
    // Only the thread that moves the next drawing time on draws this time.
    const long long next = now + std::chrono::nanoseconds(kRedrawInterval).count();
    if (!nextDrawNanos_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return;
    draw(done);
}

// Keeps the first stage's final cost per unit. If done_ was reset to 0 while current_ is still 0,
// no rate is known and the earlier value stays.
void ProgressBar::leaveStage() {
    if (current_ != 0) return;
    const double seconds = std::chrono::duration<double>(now_() - started_).count();
    const long long done = done_;
    if (rateKnown(done, seconds)) secondsPerFrame_ = seconds / static_cast<double>(done);
}

void ProgressBar::phase(std::string name) {
    if (!enabled_) return;
    leaveStage();
    const auto planned = std::find_if(plan_.begin(), plan_.end(),
                                      [&](const ProgressStage& s) { return s.name == name; });
    // Unlike in start(), a name outside the plan leaves current_ alone, so the line keeps the
    // number of the stage before.
    if (planned != plan_.end()) current_ = static_cast<std::size_t>(planned - plan_.begin());
    stage_ = std::move(name);
    counting_ = false;
    total_ = 0;
    started_ = now_();
    done_ = 0;
    nextDrawNanos_ = 0;
    const std::lock_guard<std::mutex> lock(drawing_);
    drawLine(progressLine(state(0, 0.0), maxWidth()));
}

ProgressState ProgressBar::state(long long done, double seconds) const {
    ProgressState s;
    if (current_ < plan_.size()) {
        s.stageNumber = static_cast<int>(current_) + 1;
        s.stageCount = static_cast<int>(plan_.size());
        s.unit = plan_[current_].unit;
    }
    s.stage = stage_;
    s.counting = counting_;
    s.done = done;
    s.total = total_;
    s.seconds = seconds;
    if (current_ < plan_.size())
        s.runSecondsLeft = runSecondsLeft(plan_, current_, done, total_, seconds, secondsPerFrame_);
    return s;
}

std::size_t ProgressBar::maxWidth() const {
    winsize size{};
    // Without a terminal, or when it reports no width, the result is 0, which progressLine() and
    // drawLine() take as no limit.
    if (terminalFd_ < 0 || ioctl(terminalFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
    // The last column is left free: some terminals wrap as soon as it is written.
    return size.ws_col > 1 ? size.ws_col - 1u : 1u;
}

void ProgressBar::draw(long long done) {
    const std::lock_guard<std::mutex> lock(drawing_);
    const double seconds = std::chrono::duration<double>(now_() - started_).count();
    // Refreshed before state() reads it, so the later stages can be priced while the first is
    // still running.
    if (current_ == 0 && rateKnown(done, seconds)) secondsPerFrame_ = seconds / static_cast<double>(done);
    drawLine(progressLine(state(done, seconds), maxWidth()));
}

// Called with drawing_ held.
void ProgressBar::drawLine(std::string line) {
    const std::size_t limit = maxWidth();
    if (limit > 0 && line.size() > limit) line.resize(limit);
    const std::size_t width = line.size();
    // A shorter line than the one before leaves no characters of it behind.
    std::size_t blank = width < drawnWidth_ ? drawnWidth_ : width;
    // With 60 characters drawn before and 45 now, 15 spaces are added. The limit applies to the
    // padding too: the terminal may have become narrower since, and the line would wrap.
    if (limit > 0) blank = std::min(blank, limit);
    if (width < blank) line.append(blank - width, ' ');
    out_ << '\r' << line << std::flush;
    drawnWidth_ = width;
}

void ProgressBar::finish() {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(drawing_);
    if (drawnWidth_ == 0) return;
    const std::size_t limit = maxWidth();
    const std::size_t blank = limit > 0 ? std::min(drawnWidth_, limit) : drawnWidth_;
    // The second carriage return puts the cursor back at the start, so the next message begins in
    // the first column.
    out_ << '\r' << std::string(blank, ' ') << '\r' << std::flush;
    drawnWidth_ = 0;
}

}  // namespace shotscene
