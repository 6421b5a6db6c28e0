#include "app/run/progress.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace shotscene {
namespace {

constexpr int kBarWidth = 20;
constexpr int kStageWidth = 9;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// The rate is not shown before this much time has passed: it would be noise.
constexpr double kMinSecondsForRate = 0.2;

// "M:SS", or "H:MM:SS" from an hour on.
std::string clockText(double seconds) {
    const long long total = std::llround(seconds);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace

std::string progressLine(const std::string& stage, long long done, long long total,
                         double seconds, std::size_t width) {
    char text[160];
    std::string name = stage;
    if (name.size() < kStageWidth) name.resize(kStageWidth, ' ');
    std::string bar, count, rate, left;
    if (total > 0) {
        const long long shown = std::min(done, total);
        const int filled = static_cast<int>(shown * kBarWidth / total);
        bar = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
        std::snprintf(text, sizeof text, " %lld/%lld frames", done, total);
    } else {
        std::snprintf(text, sizeof text, " %lld frames", done);
    }
    count = text;
    if (seconds >= kMinSecondsForRate && done > 0) {
        const double fps = static_cast<double>(done) / seconds;
        std::snprintf(text, sizeof text, fps >= 100.0 ? "  %.0f fps" : "  %.1f fps", fps);
        rate = text;
        if (total > done) left = "  " + clockText(static_cast<double>(total - done) / fps) + " left";
    }
    // The most that fits, the parts least needed left out first.
    for (const std::string& line : {name + bar + count + rate + left, name + bar + count + rate,
                                    name + bar + count, stage + count})
        if (width == 0 || line.size() <= width) return line;
    return (stage + count).substr(0, width);
}

void ProgressBar::start(std::string stage, long long total) {
    if (!enabled_) return;
    stage_ = std::move(stage);
    total_ = total;
    started_ = Clock::now();
    done_ = 0;
    nextDrawNanos_ = 0;  // the first frame draws the bar at once
}

void ProgressBar::advance() {
    if (!enabled_) return;
    const long long done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
    const long long now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_).count();
    long long due = nextDrawNanos_.load(std::memory_order_relaxed);
    if (now < due) return;
    // Only the thread that moves the next drawing time on draws this time.
    const long long next = now + std::chrono::nanoseconds(kRedrawInterval).count();
    if (!nextDrawNanos_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return;
    draw(done);
}

void ProgressBar::phase(std::string name) {
    if (!enabled_) return;
    stage_ = std::move(name);
    total_ = 0;
    started_ = Clock::now();
    done_ = 0;
    nextDrawNanos_ = 0;
    const std::lock_guard<std::mutex> lock(drawing_);
    drawLine(stage_ + "...");
}

std::size_t ProgressBar::maxWidth() const {
    winsize size{};
    if (terminalFd_ < 0 || ioctl(terminalFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 0;
    // The last column is left free: some terminals wrap as soon as it is written.
    return size.ws_col > 1 ? size.ws_col - 1u : 1u;
}

void ProgressBar::draw(long long done) {
    const std::lock_guard<std::mutex> lock(drawing_);
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    drawLine(progressLine(stage_, done, total_, seconds, maxWidth()));
}

// Called with drawing_ held.
void ProgressBar::drawLine(std::string line) {
    const std::size_t limit = maxWidth();
    if (limit > 0 && line.size() > limit) line.resize(limit);
    const std::size_t width = line.size();
    // A shorter line than the one before leaves no characters of it behind.
    std::size_t blank = width < drawnWidth_ ? drawnWidth_ : width;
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
    out_ << '\r' << std::string(blank, ' ') << '\r' << std::flush;
    drawnWidth_ = 0;
}

}  // namespace shotscene
