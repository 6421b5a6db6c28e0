// The progress bar on standard error, and the console and list files that
// stay the same whatever options are given.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/run/progress.hpp"
#include "tests/app/analysis_runs.hpp"

extern char** environ;

namespace {

TEST(Progress, LineShowsFramesRateAndTimeLeft) {
    struct Case {
        long long done, total;
        double seconds;
        const char* line;
    };
    const Case cases[] = {
        {0, 200, 0.0, "shots     [....................] 0/200 frames"},
        {50, 200, 2.0, "shots     [#####...............] 50/200 frames  25.0 fps  0:06 left"},
        {200, 200, 1.0, "shots     [####################] 200/200 frames  200 fps"},
        // The reader's count was short: the bar stays full, no time left.
        {250, 200, 1.0, "shots     [####################] 250/200 frames  250 fps"},
        // Unknown total: frames done only.
        {1500, 0, 10.0, "shots     1500 frames  150 fps"},
        // Too early to tell a rate.
        {3, 0, 0.01, "shots     3 frames"},
        {1, 100000, 1.0, "shots     [....................] 1/100000 frames  1.0 fps  27:46:39 left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shotscene::progressLine("shots", c.done, c.total, c.seconds), c.line);
}

// On a narrow terminal the line leaves out the time left, then the rate, then
// the bar, and is cut at last; the stage's name stays as long as it fits.
TEST(Progress, LineFitsTheWidth) {
    struct Case {
        std::size_t width;
        const char* line;
    };
    const Case cases[] = {
        {0, "shots     [#####...............] 50/200 frames  25.0 fps  0:06 left"},
        {80, "shots     [#####...............] 50/200 frames  25.0 fps  0:06 left"},
        {67, "shots     [#####...............] 50/200 frames  25.0 fps  0:06 left"},
        {66, "shots     [#####...............] 50/200 frames  25.0 fps"},
        {56, "shots     [#####...............] 50/200 frames  25.0 fps"},
        {55, "shots     [#####...............] 50/200 frames"},
        {45, "shots 50/200 frames"},
        {19, "shots 50/200 frames"},
        {10, "shots 50/2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shotscene::progressLine("shots", 50, 200, 2.0, c.width), c.line) << c.width;
}

struct TerminalRun {
    int status = -1;
    std::string terminal;  // everything that reached the terminal
};

// Runs the tool with standard output and error on one pseudo-terminal, as
// in an interactive shell.
TerminalRun runOnTerminal(const std::vector<std::string>& options, const std::string& video,
                          unsigned short columns = 0) {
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
    for (ssize_t n; started && (n = read(master, buffer, sizeof buffer)) > 0;)
        run.terminal.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    if (started && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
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

TEST(Progress, BarOnATerminalOnlyAndClearedAfterEachStage) {
    fixtures::TempDir dir;
    struct Case {
        std::vector<std::string> options;
        bool shotBar, keyframeBar;
    };
    const Case cases[] = {
        {{"-o", dir.path()}, true, false},  // keyframes come from the single pass, uncounted
        {{"--threads", "1", "-o", dir.path()}, true, true},
        {{"--report", "-o", dir.path()}, true, true},
        {{"--quiet", "--threads", "1", "-o", dir.path()}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const TerminalRun r = runOnTerminal(c.options, runs::clipPath());
        EXPECT_EQ(r.status, 0) << r.terminal;
        // The shot stage counts against the reader's frame count.
        EXPECT_EQ(r.terminal.find("\rshots") != std::string::npos, c.shotBar) << r.terminal;
        EXPECT_EQ(r.terminal.find("/175 frames") != std::string::npos, c.shotBar) << r.terminal;
        EXPECT_EQ(r.terminal.find("\rkeyframes [") != std::string::npos, c.keyframeBar) << r.terminal;
        // The steps without a frame count are named.
        EXPECT_EQ(r.terminal.find("\rchecking gradual transitions...") != std::string::npos, c.shotBar)
            << r.terminal;
        EXPECT_EQ(r.terminal.find("\rkeyframes") != std::string::npos, c.shotBar) << r.terminal;
        // Each bar is gone before the next line: the screen shows the three
        // lines alone.
        EXPECT_EQ(screen(r.terminal),
                  (std::vector<std::string>{"Shot segmentation analysis...",
                                            "Scene segmentation analysis...", "Completed!", ""}))
            << r.terminal;
    }
}

// A terminal narrower than the full line: every drawing of the bar fits in
// it (no redraw wraps onto a line of its own), and the screen ends as clean.
TEST(Progress, BarFitsANarrowTerminal) {
    fixtures::TempDir dir;
    for (unsigned short columns : {40, 20, 8}) {
        SCOPED_TRACE(columns);
        const TerminalRun r = runOnTerminal({"--threads", "1", "-o", dir.path()}, runs::clipPath(), columns);
        EXPECT_EQ(r.status, 0) << r.terminal;
        EXPECT_NE(r.terminal.find("\rshots"), std::string::npos) << r.terminal;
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
        EXPECT_EQ(screen(r.terminal),
                  (std::vector<std::string>{"Shot segmentation analysis...",
                                            "Scene segmentation analysis...", "Completed!", ""}))
            << r.terminal;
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
