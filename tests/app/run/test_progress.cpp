// The progress bar on standard error, and the console and list files that
// stay the same whatever options are given.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/run/progress.hpp"
#include "tests/app/analysis_runs.hpp"

extern char** environ;

namespace {

// A drawing of stage `n` of 3, "shots", counting frames.
shotscene::ProgressState shotsState(long long done, long long total, double seconds, double left = -1.0,
                                    int n = 1) {
    shotscene::ProgressState s;
    s.stageNumber = n;
    s.stageCount = 3;
    s.stage = "shots";
    s.done = done;
    s.total = total;
    s.seconds = seconds;
    s.runSecondsLeft = left;
    return s;
}

TEST(Progress, LineShowsStageUnitsRateAndTheRunsTimeLeft) {
    struct Case {
        shotscene::ProgressState state;
        const char* line;
    };
    shotscene::ProgressState stills = shotsState(12, 30, 2.0, 75.0, 3);
    stills.stage = "stills";
    stills.unit = "stills";
    shotscene::ProgressState unnumbered = shotsState(50, 200, 2.0, 6.0);
    unnumbered.stageNumber = unnumbered.stageCount = 0;
    shotscene::ProgressState step = shotsState(0, 0, 0.0, 42.0);
    step.stage = "checking gradual transitions";
    step.counting = false;
    const Case cases[] = {
        {shotsState(0, 200, 0.0), "[1/3] shots      [....................] 0/200 frames"},
        {shotsState(50, 200, 2.0, 66.0), "[1/3] shots      [#####...............] 50/200 frames  25.0 frames/s  1:06 left"},
        {shotsState(200, 200, 1.0, 0.0), "[1/3] shots      [####################] 200/200 frames  200 frames/s  0:00 left"},
        // The reader's count was short: the bar stays full.
        {shotsState(250, 200, 1.0), "[1/3] shots      [####################] 250/200 frames  250 frames/s"},
        // Unknown total: units done only.
        {shotsState(1500, 0, 10.0), "[1/3] shots      1500 frames  150 frames/s"},
        // Too early to tell a rate.
        {shotsState(3, 0, 0.01), "[1/3] shots      3 frames"},
        {shotsState(1, 100000, 1.0, 100000.0), "[1/3] shots      [....................] 1/100000 frames  1.0 frames/s  27:46:40 left"},
        // Each stage counts its own units.
        {stills, "[3/3] stills     [########............] 12/30 stills  6.0 stills/s  1:15 left"},
        {unnumbered, "shots      [#####...............] 50/200 frames  25.0 frames/s  0:06 left"},
        {step, "[1/3] checking gradual transitions...  0:42 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(shotscene::progressLine(c.state), c.line);
}

// On a narrow terminal the line leaves out the rate, then the bar, then the
// count, then the stage's name: the time left stays the longest.
TEST(Progress, LineFitsTheWidthKeepingTheTimeLeft) {
    struct Case {
        std::size_t width;
        const char* line;
    };
    const Case cases[] = {
        {0, "[1/3] shots      [#####...............] 50/200 frames  25.0 frames/s  1:06 left"},
        {80, "[1/3] shots      [#####...............] 50/200 frames  25.0 frames/s  1:06 left"},
        {79, "[1/3] shots      [#####...............] 50/200 frames  25.0 frames/s  1:06 left"},
        {78, "[1/3] shots      [#####...............] 50/200 frames  1:06 left"},
        {64, "[1/3] shots      [#####...............] 50/200 frames  1:06 left"},
        {63, "[1/3] shots 50/200 frames  1:06 left"},
        {36, "[1/3] shots 50/200 frames  1:06 left"},
        {35, "[1/3] shots 1:06 left"},
        {21, "[1/3] shots 1:06 left"},
        {20, "[1/3] 1:06 left"},
        {15, "[1/3] 1:06 left"},
        {14, "1:06 left"},
        {9, "1:06 left"},
        {8, "[1/3] sh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shotscene::progressLine(shotsState(50, 200, 2.0, 66.0), c.width), c.line) << c.width;
}

// The whole run's time left: the rest of this stage at its own rate, and
// the later stages' expected units at the first stage's rate by their
// weights.
TEST(Progress, TimeLeftCoversTheWholeRun) {
    const std::vector<shotscene::ProgressStage> plan = {
        {"shots", "frames", 1000, 1.0}, {"keyframes", "frames", 0, 4.0}, {"stills", "stills", 30, 4.0},
        {"clips", "clips", 10, 50.0}};
    struct Case {
        std::size_t current;
        long long done, total;
        double seconds, secondsPerFrame, left;
    };
    const Case cases[] = {
        // 100 frames a second: 9 s of the pass, then 30 stills x 4 frames
        // and 10 clips x 50 frames.
        {0, 100, 1000, 1.0, -1.0, 9.0 + 1.2 + 5.0},
        // Too early for a rate: not known.
        {0, 2, 1000, 0.01, -1.0, -1.0},
        // The first stage's length is not known.
        {0, 100, 0, 1.0, -1.0, -1.0},
        // A step without a count after the pass: the later stages only.
        {0, 0, 0, 0.0, 0.01, 1.2 + 5.0},
        // Stills at their own rate (2 a second: 10 s), then the clips.
        {2, 10, 30, 5.0, 0.01, 10.0 + 5.0},
        // A stage just begun: its units at the first stage's rate.
        {2, 0, 30, 0.0, 0.01, 1.2 + 5.0},
        {3, 10, 10, 20.0, 0.01, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(shotscene::runSecondsLeft(plan, c.current, c.done, c.total, c.seconds, c.secondsPerFrame),
                    c.left, 1e-9)
            << c.current << " " << c.done;
}

struct TerminalRun {
    int status = -1;
    std::string terminal;  // everything that reached the terminal
};

// Runs the tool with standard output and error on one pseudo-terminal, as
// in an interactive shell.
TerminalRun runOnTerminal(const std::vector<std::string>& options, const std::string& video,
                          unsigned short columns = 0, int signalOnProgress = 0) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    if (columns > 0) {
        const winsize size{24, columns, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
    }
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    std::vector<std::string> argv = {runs::kTool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(video);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, runs::kTool.c_str(), &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(terminal);
    // Reading ends (with EIO) once the tool has exited and the terminal has
    // no writer left.
    char buffer[4096];
    bool signalled = false;
    for (ssize_t n; started && (n = read(master, buffer, sizeof buffer)) > 0;) {
        run.terminal.append(buffer, static_cast<std::size_t>(n));
        // Once the pass is under way, as a user pressing Ctrl-C would.
        if (signalOnProgress != 0 && !signalled && run.terminal.find(" frames") != std::string::npos) {
            kill(pid, signalOnProgress);
            signalled = true;
        }
    }
    int status = 0;
    if (started && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(master);
    return run;
}

// The lines a terminal shows after this output, trailing blanks dropped: a
// carriage return moves back to the start of the line, and what follows
// overwrites it.
std::vector<std::string> screen(const std::string& output) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

const std::vector<std::string> kThreeLines = {"Shot segmentation analysis...", "Scene segmentation analysis...",
                                               "Completed!"};

// What the screen shows after a run: the three lines, then the summary line
// (its counts are checked below; here, that it names the video and the
// files written into `dir`), then the empty line the cursor is on.
void expectThreeLinesAndTheSummary(const std::string& terminal, const std::string& dir,
                                   const std::string& extraFiles = "") {
    const std::vector<std::string> lines = screen(terminal);
    ASSERT_EQ(lines.size(), 5u) << terminal;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kThreeLines) << terminal;
    const std::string video = std::filesystem::path(runs::clipPath()).filename().string() + ": ";
    const std::string files = " gradual), ";
    const std::string written = "; wrote clip_shots.txt, clip_shots.srt, clip_scenes.txt, clip_scenes.srt" +
                                extraFiles + " in " + dir + "/";
    EXPECT_EQ(lines[3].rfind(video, 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(files), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].size() >= written.size() ? lines[3].substr(lines[3].size() - written.size()) : "", written)
        << lines[3];
    EXPECT_EQ(lines[4], "");
}

// The time left, on a clock the test moves: none until the first stage has
// run long enough for a rate, then the stage's rest at its rate and the
// later stages' expected units at the first stage's, also in the steps
// without a count; each stage's line is blanked when it ends.
TEST(Progress, BarTellsTheTimeLeftByItsClock) {
    using Clock = shotscene::ProgressBar::Clock;
    constexpr auto kPerFrame = std::chrono::milliseconds(10);
    Clock::time_point now{};
    std::ostringstream out;
    shotscene::ProgressBar bar(out, true, -1, [&] { return now; });
    bar.plan({{"shots", "frames", 0, 1.0}, {"keyframes", "frames", 0, 1.0}});
    bar.expect("keyframes", 100);
    bar.start("shots", 200);
    std::vector<std::string> drawn;
    for (int i = 0; i < 200; ++i) {
        now += kPerFrame;
        const std::size_t before = out.str().size();
        bar.advance();
        if (out.str().size() > before) drawn.push_back(screen(out.str().substr(before)).back());
    }
    // At the first frame (too early for a rate), then every quarter second.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], "[1/2] shots      [....................] 1/200 frames");
    // 26 frames in 0.26 s: 174 more and 100 keyframes at 10 ms each.
    EXPECT_EQ(drawn[1], "[1/2] shots      [##..................] 26/200 frames  100 frames/s  0:03 left");
    bar.phase("checking gradual transitions");
    EXPECT_EQ(screen(out.str()).back(), "[1/2] checking gradual transitions...  0:01 left");
    bar.start("keyframes", 100);
    now += 50 * kPerFrame;
    bar.advance();
    // A later stage at its own rate once it has one: 99 more at 2 a second.
    EXPECT_EQ(screen(out.str()).back(),
              "[2/2] keyframes  [....................] 1/100 frames  2.0 frames/s  0:50 left");
    bar.finish();
    EXPECT_EQ(screen(out.str()), std::vector<std::string>{""});
}

TEST(Progress, BarOnATerminalOnlyAndClearedAfterEachStage) {
    fixtures::TempDir dir;
    struct Case {
        std::vector<std::string> options;
        bool shotBar, keyframeBar, thumbnailBar;
        const char* stages;
        const char* extraFiles;
    };
    const Case cases[] = {
        // The keyframes come from the single pass at every thread count, uncounted.
        {{"-o", dir.path()}, true, false, false, "/2]", ""},
        {{"--threads", "1", "-o", dir.path()}, true, false, false, "/2]", ""},
        {{"--report", "-o", dir.path()}, true, false, true, "/3]", ", clip_report.html"},
        {{"--quiet", "--threads", "1", "-o", dir.path()}, false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const TerminalRun r = runOnTerminal(c.options, runs::clipPath());
        EXPECT_EQ(r.status, 0) << r.terminal;
        // Stage n of N; the shot stage counts against the reader's frame count.
        EXPECT_EQ(r.terminal.find(std::string("\r[1") + c.stages + " shots      [") != std::string::npos, c.shotBar)
            << r.terminal;
        EXPECT_EQ(r.terminal.find("/175 frames") != std::string::npos, c.shotBar) << r.terminal;
        EXPECT_EQ(r.terminal.find(std::string("\r[2") + c.stages + " keyframes  [") != std::string::npos, c.keyframeBar)
            << r.terminal;
        EXPECT_EQ(r.terminal.find(std::string("\r[3") + c.stages + " thumbnails [") != std::string::npos, c.thumbnailBar)
            << r.terminal;
        // The steps without a count are named, and tell the run's time left.
        EXPECT_EQ(r.terminal.find(std::string("\r[1") + c.stages + " checking gradual transitions...") != std::string::npos,
                  c.shotBar)
            << r.terminal;
        EXPECT_EQ(r.terminal.find(std::string("\r[2") + c.stages + " keyframes") != std::string::npos, c.shotBar)
            << r.terminal;
        // Whether the time left shows depends on how fast this machine ran
        // the first stage (BarTellsTheTimeLeftByItsClock checks it); off a
        // terminal it never does.
        if (!c.shotBar) {
            EXPECT_EQ(r.terminal.find(" left"), std::string::npos) << r.terminal;
        }
        // Each bar is gone before the next line: the screen shows the three
        // lines and, on a terminal, the summary.
        if (c.shotBar)
            expectThreeLinesAndTheSummary(r.terminal, dir.path(), c.extraFiles);
        else
            EXPECT_EQ(screen(r.terminal), (std::vector<std::string>{kThreeLines[0], kThreeLines[1], kThreeLines[2], ""}))
                << r.terminal;
    }
}

// The summary's counts are the run's: shots, cuts and gradual transitions,
// scenes.
TEST(Progress, SummaryCountsWhatWasFound) {
    fixtures::TempDir dir;
    const TerminalRun r = runOnTerminal({"--json", "-o", dir.path()}, runs::clipPath());
    ASSERT_EQ(r.status, 0) << r.terminal;
    const nlohmann::json analysis = nlohmann::json::parse(fixtures::readFile(dir.file("clip_analysis.json")));
    std::size_t cuts = 0, graduals = 0;
    for (const auto& shot : analysis["shots"]) {
        cuts += shot["begins_with"] == "cut";
        graduals += shot["begins_with"] == "gradual";
    }
    const std::size_t shots = analysis["shots"].size(), scenes = analysis["scenes"].size();
    auto plural = [](std::size_t n, const char* noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    const std::vector<std::string> lines = screen(r.terminal);
    ASSERT_EQ(lines.size(), 5u) << r.terminal;
    EXPECT_EQ(lines[3], std::filesystem::path(runs::clipPath()).filename().string() + ": " + plural(shots, "shot") +
                            " (" + plural(cuts, "cut") + ", " + std::to_string(graduals) + " gradual), " +
                            plural(scenes, "scene") +
                            "; wrote clip_shots.txt, clip_shots.srt, clip_scenes.txt, clip_scenes.srt, "
                            "clip_analysis.json in " + dir.path() + "/");
}

// Ctrl-C on a terminal: the run says that it stopped and that nothing was
// replaced, and ends as the signal ends it; the earlier files are intact.
TEST(Progress, CtrlCSaysNothingWasReplaced) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir.file("clip_shots.txt"), "earlier\n");
    const TerminalRun r = runOnTerminal({"--threads", "1", "-o", dir.path()}, runs::clipPath(), 0, SIGINT);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.terminal;
    EXPECT_NE(r.terminal.find("shotscene: stopped (Ctrl-C): nothing was replaced, earlier results are as they were"),
              std::string::npos)
        << r.terminal;
    EXPECT_EQ(fixtures::readFile(dir.file("clip_shots.txt")), "earlier\n");
}

// A terminal narrower than the full line: every drawing of the bar fits in
// it (no redraw wraps onto a line of its own), the time left is what stays,
// and the screen ends as clean.
TEST(Progress, BarFitsANarrowTerminal) {
    fixtures::TempDir dir;
    for (unsigned short columns : {40, 20, 8}) {
        SCOPED_TRACE(columns);
        const TerminalRun r = runOnTerminal({"--threads", "1", "-o", dir.path()}, runs::clipPath(), columns);
        EXPECT_EQ(r.status, 0) << r.terminal;
        EXPECT_NE(r.terminal.find(columns >= 20 ? "\r[1/2] " : "\r"), std::string::npos) << r.terminal;
        // Which parts a width keeps, the time left last, is checked on lines
        // of known rate (LineFitsTheWidthKeepingTheTimeLeft): whether this
        // run had a rate yet depends on the machine's speed.
        std::size_t drawings = 0;
        for (std::size_t at = r.terminal.find('\r'); at != std::string::npos; at = r.terminal.find('\r', at + 1)) {
            // A drawing (or its blanking) runs to the next carriage return;
            // the console's own lines end with a line feed (which the
            // terminal turns into a carriage return and a line feed).
            const std::size_t end = r.terminal.find_first_of("\r\n", at + 1);
            if (end == std::string::npos || r.terminal[end] != '\r' ||
                r.terminal.compare(end, 2, "\r\n") == 0)
                continue;
            const std::size_t length = end - at - 1;
            EXPECT_LT(length, columns) << r.terminal.substr(at + 1, length);
            ++drawings;
        }
        EXPECT_GT(drawings, 0u);
        // The summary line may wrap on a narrow terminal; the three lines
        // come first, clean.
        const std::vector<std::string> lines = screen(r.terminal);
        ASSERT_GE(lines.size(), 4u) << r.terminal;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kThreeLines) << r.terminal;
    }
}

// Whatever is asked for beside them, the console lines and the four lists are
// byte for byte those of a plain run; off a terminal nothing goes to stderr.
TEST(Progress, ConsoleAndListsUnchangedByEveryOption) {
    fixtures::TempDir dir;
    const std::string video = dir.file("clip.avi");
    std::filesystem::create_symlink(runs::clipPath(), video);
    auto lists = [&](const std::string& folder) {
        std::vector<std::string> files;
        for (const char* suffix : runs::kListSuffixes) {
            files.push_back(fixtures::readFile(folder + "/clip" + suffix));
            std::filesystem::remove(folder + "/clip" + suffix);
        }
        return files;
    };
    const fixtures::ProcessResult plain = runs::analyse(video, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, runs::kThreeLines);
    EXPECT_EQ(plain.err, "");
    const std::vector<std::string> expected = lists(dir.path());
    ASSERT_FALSE(expected[0].empty());

    fixtures::TempDir out;
    const std::vector<std::vector<std::string>> combinations = {
        {"--quiet"},
        {"--json"},
        {"--csv", "--threads", "1"},
        {"--report"},
        {"--report", "--threads", "1", "--quiet"},
        {"--json", "--csv", "--report", "--quiet", "-o", out.path()},
    };
    for (const auto& options : combinations) {
        SCOPED_TRACE(testing::PrintToString(options));
        const fixtures::ProcessResult r = runs::analyse(video, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, runs::kThreeLines);
        EXPECT_EQ(r.err, "");
        const bool intoOut = options.back() == out.path();
        EXPECT_EQ(lists(intoOut ? out.path() : dir.path()), expected);
    }
}

}  // namespace
