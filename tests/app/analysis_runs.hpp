#pragma once
// Runs of the built tool on one small synthetic clip, shared by the tests of
// the options around the analysis.
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace runs {

inline const std::string kTool = SHOTSCENE_BINARY;
inline constexpr const char* kThreeLines =
    "Shot segmentation analysis...\nScene segmentation analysis...\nCompleted!\n";
inline const char* const kListSuffixes[] = {"_shots.txt", "_shots.srt", "_scenes.txt",
                                            "_scenes.srt"};

// 320x240 at 25 fps, 175 frames: four cuts and one fade between six shots;
// the analysis groups them into a scene of four shots and two of one shot.
// Rendered once per test process; the folder goes away at exit.
inline const fixtures::ClipLayout& clipLayout() {
    static const fixtures::ClipLayout clip = [] {
        fixtures::ClipLayout s;
        s.shots = {{25, 0}, {25, 1}, {25, 0}, {25, 1}, {30, 2}, {25, 3}};
        s.joins = {{fixtures::Transition::Cut, 0},
                   {fixtures::Transition::Cut, 0},
                   {fixtures::Transition::Cut, 0},
                   {fixtures::Transition::Fade, 20},
                   {fixtures::Transition::Cut, 0}};
        return s;
    }();
    return clip;
}
inline constexpr int kClipFrames = 175;
inline constexpr int kClipFadeJoin = 3;

inline const std::string& clipPath() {
    static fixtures::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("clip.avi");
        fixtures::writeVideo(p, fixtures::renderClip(clipLayout()), clipLayout().fps);
        return p;
    }();
    return path;
}

// The tool with `options`, then the video.
inline fixtures::ProcessResult analyse(const std::string& video, std::vector<std::string> options) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(video);
    return fixtures::runProcess(kTool, argv);
}

// The whitespace-separated integers of every line of a list file.
inline std::vector<std::vector<int>> numberLines(const std::string& text) {
    std::vector<std::vector<int>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<int> numbers;
        for (int x; fields >> x;) numbers.push_back(x);
        lines.push_back(numbers);
    }
    return lines;
}

// Occurrences of `needle` in `text`.
inline std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace runs
