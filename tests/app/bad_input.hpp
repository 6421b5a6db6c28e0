#pragma once
// Helpers for running the tool on damaged and odd inputs: ffmpeg to make
// them, another user to meet permissions, and checks that lists cover
// exactly the frames a stream delivers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/analysis_runs.hpp"
#include "support/fixtures.hpp"

extern char** environ;

namespace bad {

inline const std::string kFfmpeg = "/usr/bin/ffmpeg";
inline const std::string kFfprobe = "/usr/bin/ffprobe";
inline const std::string kSetpriv = "/usr/bin/setpriv";
inline constexpr const char* kNotLoaded = "Can not load video file\n";

inline bool haveFfmpeg() { return access(kFfmpeg.c_str(), X_OK) == 0; }

// Runs ffmpeg quietly on the given arguments; true when it succeeded.
inline bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {kFfmpeg, "-nostdin", "-v", "error", "-y"});
    return fixtures::runProcess(kFfmpeg, args).status == 0;
}

// Three shots of moving test patterns joined by cuts, every frame unlike
// its neighbours, with a tone: H.264 with B-frames at 30000/1001 and AAC.
inline const std::string& cutVideoWithAudio() {
    static fixtures::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("cuts.mp4");
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30000/1001:duration=3",
                     "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30000/1001:duration=3",
                     "-f", "lavfi", "-i", "mandelbrot=size=160x120:rate=30000/1001,trim=duration=3",
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=9",
                     "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1:a=0,format=yuv420p[v]",
                     "-map", "[v]", "-map", "3:a", "-c:v", "libx264", "-g", "60", "-bf", "2",
                     "-c:a", "aac", p});
        return p;
    }();
    return path;
}

// The tool run as an unprivileged user, so that permissions apply even when
// the tests run as root. Empty argv when that cannot be arranged.
inline std::vector<std::string> unprivileged(std::vector<std::string> argv) {
    if (geteuid() != 0) return argv;
    if (access(kSetpriv.c_str(), X_OK) != 0) return {};
    argv.insert(argv.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

// Whether the unprivileged user can reach into `dir` at all (its parent
// folders may be closed to others, as a private TMPDIR is).
inline bool unprivilegedCanReach(const std::string& dir) {
    const std::vector<std::string> argv = unprivileged({"/usr/bin/test", "-x", dir});
    return !argv.empty() && fixtures::runProcess(argv.front(), argv).status == 0;
}

// File names in a folder, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The tool started in the background with `argv` (argv[0] included), its
// standard output on `stdoutFd` (the descriptor closed when -2, /dev/null
// when -1) and its standard error on `stderrFd` (/dev/null when -1). 0 when
// it could not be started.
inline pid_t startTool(std::vector<std::string> argv, int stdoutFd = -1, int stderrFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd == -2)
        posix_spawn_file_actions_addclose(&actions, 1);
    else if (stdoutFd < 0)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (stderrFd < 0)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The private folders in `dir` (names with ".tmp-").
inline std::vector<std::string> privateFolders(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : entries(dir))
        if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    return found;
}

// Waits until `dir` holds `count` private folders (they appear before the
// analysis starts); false if that never happens within half a minute.
inline bool awaitPrivateFolders(const std::string& dir, std::size_t count = 1) {
    for (int wait = 0; wait < 30000; ++wait) {
        if (privateFolders(dir).size() >= count) return true;
        usleep(1000);
    }
    return false;
}

// Waits until every private folder in `dir` holds its run's lock file (made
// just after the folder); false if that never happens within half a minute.
inline bool awaitLocks(const std::string& dir) {
    for (int wait = 0; wait < 30000; ++wait) {
        bool all = true;
        for (const std::string& folder : privateFolders(dir))
            if (access((dir + "/" + folder + "/lock").c_str(), F_OK) != 0) all = false;
        if (all) return true;
        usleep(1000);
    }
    return false;
}

// The raw wait status of a child started by startTool.
inline int waitStatus(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

// Signals that dump core by default should not fill the disk with cores.
inline void noCoreFiles() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A video long enough to be interrupted in the middle of its analysis.
inline void writeLongVideo(const std::string& path) {
    fixtures::ClipLayout clip;
    clip.shots = {{200, 0}, {200, 1}};
    ASSERT_TRUE(fixtures::writeVideo(path, fixtures::renderClip(clip), clip.fps));
}

// Frames a stream delivers, counted with ffprobe alone: every packet whose
// presentation time lies between the first and the last frame the decoder
// gives (a packet in between that does not decode keeps its place; failures
// before the first and after the last frame are no frames of the stream).
inline int deliveredFrames(const std::string& path) {
    auto times = [&path](const char* entries) {
        const fixtures::ProcessResult r = fixtures::runProcess(
            kFfprobe, {kFfprobe, "-v", "quiet", "-select_streams", "v:0", "-show_entries", entries,
                       "-of", "csv=p=0", path});
        std::vector<long long> pts;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line != "N/A") pts.push_back(std::stoll(line));
        return pts;
    };
    const std::vector<long long> frames = times("frame=pts");
    if (frames.empty()) return 0;
    const auto range = std::minmax_element(frames.begin(), frames.end());
    const long long low = *range.first, high = *range.second;
    const std::vector<long long> packets = times("packet=pts");
    return static_cast<int>(
        std::count_if(packets.begin(), packets.end(), [&](long long p) { return p >= low && p <= high; }));
}

// The shot list partitions frames 1..frames with keyframes inside each shot;
// the scene list ends at the same frame and names no frame beyond it.
inline void expectListsCover(const std::string& base, int frames) {
    const auto shots = runs::numberLines(fixtures::readFile(base + "_shots.txt"));
    ASSERT_FALSE(shots.empty()) << base;
    int next = 1;
    for (const auto& s : shots) {
        ASSERT_EQ(s.size(), 5u);
        EXPECT_EQ(s[0], next);
        EXPECT_LE(s[0], s[1]);
        for (int k = 2; k < 5; ++k) {
            EXPECT_GE(s[k], s[0]);
            EXPECT_LE(s[k], s[1]);
        }
        next = s[1] + 1;
    }
    EXPECT_EQ(next - 1, frames) << base;
    const auto scenes = runs::numberLines(fixtures::readFile(base + "_scenes.txt"));
    ASSERT_FALSE(scenes.empty()) << base;
    EXPECT_EQ(scenes.back().at(1), frames) << base;
    for (const auto& s : scenes)
        for (int n : s) EXPECT_LE(n, frames) << base;
}

// A message is one line naming the file.
inline void expectOneLineNaming(const std::string& err, const std::string& path) {
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("shotscene: ", 0), 0u) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
}

}  // namespace bad
