#pragma once
// Helpers for running the tool on damaged and odd inputs: ffmpeg to make
// them, another user to meet permissions, and checks that lists cover
// exactly the frames a stream delivers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "app/analysis_runs.hpp"
#include "support/fixtures.hpp"

namespace bad {

inline const std::string kFfmpeg = "/usr/bin/ffmpeg";
inline const std::string kSetpriv = "/usr/bin/setpriv";
inline constexpr const char* kNotLoaded = "Can not load video file\n";
// The reader's rule for the end of a stream: this many failed reads in a row.
inline constexpr int kFailuresEndingAStream = 32;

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

// Frames a stream delivers, counted with OpenCV's reader alone: positions up
// to the last frame that decodes, reading on through failures until a run of
// kFailuresEndingAStream.
inline int deliveredFrames(const std::string& path) {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    int position = 0, delivered = 0, failures = 0;
    cv::Mat frame;
    while (failures < kFailuresEndingAStream) {
        ++position;
        if (capture.read(frame) && !frame.empty()) {
            delivered = position;
            failures = 0;
        } else {
            ++failures;
        }
    }
    return delivered;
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
