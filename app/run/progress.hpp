#pragma once
#include <atomic>
#include <cstddef>
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

namespace shotscene {

// One line of the progress bar: the stage, frames done of total with a bar
// (done only, when the total is unknown, i.e. 0), frames per second and the
// time left (once enough time has passed to tell). `seconds` is the time
// since the stage started. With a `width` (0: any), the line leaves out the
// time left, then the rate, then the bar, and is cut to the width at last.
std::string progressLine(const std::string& stage, long long done, long long total,
                         double seconds, std::size_t width = 0);

// A progress bar redrawn in place (carriage return): at the first frame of a
// stage, then a few times a second.
// advance() may be called from several threads at once; start(), phase() and
// finish() only while no advance() runs. A disabled bar draws nothing.
// Given the terminal's descriptor, every line fits the terminal's width at
// the time it is drawn, so a narrow or resized terminal never wraps it.
class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool enabled, int terminalFd = -1)
        : out_(out), enabled_(enabled), terminalFd_(terminalFd) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool enabled() const { return enabled_; }
    void start(std::string stage, long long total);
    // A step without a frame count: its name alone, drawn at once.
    void phase(std::string name);
    // One more frame done.
    void advance();
    // Blanks the line drawn, so that the next line of output starts clean.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(long long done);
    void drawLine(std::string line);
    // Characters a line may take on the terminal now; 0 when it is not known.
    std::size_t maxWidth() const;

    std::ostream& out_;
    const bool enabled_;
    const int terminalFd_;
    std::string stage_;
    long long total_ = 0;
    Clock::time_point started_{};
    std::atomic<long long> done_{0};
    std::atomic<long long> nextDrawNanos_{0};  // since started_
    std::mutex drawing_;
    std::size_t drawnWidth_ = 0;  // characters on the line now
};

}  // namespace shotscene
