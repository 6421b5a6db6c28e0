#pragma once
#include <atomic>
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

namespace shotscene {

// One line of the progress bar: the stage, frames done of total with a bar
// (done only, when the total is unknown, i.e. 0), frames per second and the
// time left (once enough time has passed to tell). `seconds` is the time
// since the stage started.
std::string progressLine(const std::string& stage, long long done, long long total,
                         double seconds);

// A progress bar redrawn in place (carriage return): at the first frame of a
// stage, then a few times a second.
// advance() may be called from several threads at once; start() and finish()
// only while no advance() runs. A disabled bar draws nothing.
class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool enabled() const { return enabled_; }
    void start(std::string stage, long long total);
    // One more frame done.
    void advance();
    // Blanks the line drawn, so that the next line of output starts clean.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(long long done);

    std::ostream& out_;
    const bool enabled_;
    std::string stage_;
    long long total_ = 0;
    Clock::time_point started_{};
    std::atomic<long long> done_{0};
    std::atomic<long long> nextDrawNanos_{0};  // since started_
    std::mutex drawing_;
    std::size_t drawnWidth_ = 0;  // characters on the line now
};

}  // namespace shotscene
