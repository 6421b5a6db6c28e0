#pragma once
#include <atomic>
#include <cstddef>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace shotscene {

// One stage of a run as the progress line counts it: its name, the units it
// counts, how many it is expected to take (0: not known yet, or a stage
// that counts nothing), and how long a unit takes compared with a frame of
// the first stage, for the run's time left before the stage has a rate of
// its own.
struct ProgressStage {
    std::string name;
    std::string unit = "frames";
    long long expected = 0;
    double weight = 1.0;
};

// What one drawing of the progress line shows: stage n of N (0 of 0: not
// numbered), the stage's units done of total (total 0: unknown), the
// seconds the stage has run, and the whole run's seconds left (negative:
// not known yet).
struct ProgressState {
    int stageNumber = 0;
    int stageCount = 0;
    std::string stage;
    bool counting = true;  // false: a step without a count, "name..."
    std::string unit = "frames";
    long long done = 0;
    long long total = 0;
    double seconds = 0.0;
    double runSecondsLeft = -1.0;
};

// The line: "[2/3] keyframes [#####...............] 50/200 frames  25.0 frames/s
// 0:06 left". With a `width` (0: any) it leaves out the rate, then the bar,
// then the count, then the stage's name, so that the time left stays the
// longest, and is cut to the width at last.
std::string progressLine(const ProgressState& state, std::size_t width = 0);

// The whole run's seconds left while stage `current` of `plan` has done
// `done` of `total` units in `seconds`: the rest of this stage at its own
// rate, and each later stage's expected units at `secondsPerFrame` (the
// first stage's rate) times its weight. Negative while no rate is known.
double runSecondsLeft(const std::vector<ProgressStage>& plan, std::size_t current, long long done,
                      long long total, double seconds, double secondsPerFrame);

// Where the stages tell their progress: the console's bar, or a caller of
// the Python module. advance() may be called from several threads at once;
// start(), phase() and finish() only while no advance() runs. advance() may
// throw to stop the run.
class Progress {
public:
    virtual ~Progress() = default;
    // False when nobody is told: the stages then need not count.
    virtual bool enabled() const = 0;
    // A stage of `total` steps (0: unknown).
    virtual void start(std::string stage, long long total) = 0;
    // A step without a count: its name alone.
    virtual void phase(std::string name) = 0;
    // One more step done.
    virtual void advance() = 0;
    // The stage is over.
    virtual void finish() = 0;
};

// A progress line redrawn in place (carriage return): at the first unit of
// a stage, then a few times a second.
// advance() may be called from several threads at once; plan(), expect(),
// start(), phase() and finish() only while no advance() runs. A disabled
// bar draws nothing. Given the terminal's descriptor, every line fits the
// terminal's width at the time it is drawn, so a narrow or resized terminal
// never wraps it. Rates and times left are measured on `now` (a test's
// clock in the tests, so that they do not depend on the machine's speed).
class ProgressBar final : public Progress {
public:
    using Clock = std::chrono::steady_clock;
    ProgressBar(std::ostream& out, bool enabled, int terminalFd = -1,
                std::function<Clock::time_point()> now = Clock::now)
        : out_(out), enabled_(enabled), terminalFd_(terminalFd), now_(std::move(now)) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool enabled() const override { return enabled_; }
    // The stages of the run, in order; a stage started by a name not in the
    // plan is drawn unnumbered.
    void plan(std::vector<ProgressStage> stages);
    // What a later stage is now expected to take (and, when not negative,
    // what a unit of it weighs).
    void expect(const std::string& stage, long long units, double weight = -1.0);
    void start(std::string stage, long long total) override;
    // A step of the current stage without a count: its name alone, drawn at
    // once.
    void phase(std::string name) override;
    // One more unit done.
    void advance() override;
    // Blanks the line drawn, so that the next line of output starts clean.
    void finish() override;

private:
    void draw(long long done);
    void drawLine(std::string line);
    // Characters a line may take on the terminal now; 0 when it is not known.
    std::size_t maxWidth() const;
    ProgressState state(long long done, double seconds) const;
    // Keeps the first stage's rate when the run moves on from it.
    void leaveStage();

    std::ostream& out_;
    const bool enabled_;
    const int terminalFd_;
    const std::function<Clock::time_point()> now_;
    std::vector<ProgressStage> plan_;
    std::size_t current_ = 0;  // index in plan_, plan_.size() when not in it
    std::string stage_;
    bool counting_ = true;
    long long total_ = 0;
    double secondsPerFrame_ = -1.0;  // the first stage's, once measured
    Clock::time_point started_{};
    std::atomic<long long> done_{0};
    std::atomic<long long> nextDrawNanos_{0};  // since started_
    std::mutex drawing_;
    std::size_t drawnWidth_ = 0;  // characters on the line now
};

}  // namespace shotscene
