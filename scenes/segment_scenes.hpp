#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/frame_timing.hpp"
#include "keyframes/keyframe_histograms.hpp"
#include "scenes/sequential_grouping.hpp"

namespace scenes {

// One scene as written to the scene list: first and last frame and five
// keyframe numbers (three and two zeros for a one-shot scene); firstShot and
// lastShot are 0-based lines of the shot list.
struct Scene {
    int first = 0;
    int last = 0;
    std::array<int, 5> keyframes{};
    int firstShot = 0;
    int lastShot = 0;
    // How sure the start of this scene is (0 for the first scene): with
    // voting, the share of trials in which its first shot started a group;
    // with sequential grouping, how much worse the best grouping without
    // this start is, in scene costs.
    double confidence = 0.0;
};

// How shots are grouped into scenes: by the voting trials (the default, its
// files the same as ever), or by the least-cost sequential grouping.
enum class SceneMethod { Voting, Sequential };

struct SceneRun {
    bool ok = false;
    std::string error;    // a message naming the file and the cause, when !ok
    std::string warning;  // set when the subtitle file was left out; names it
    std::vector<Scene> scenes;
    // Sequential grouping only: one entry per shot of the shot list.
    std::vector<ShotEvidence> evidence;
};

// Groups the shots of the video's shot list into scenes and writes the scene
// list (base name + "_scenes.txt") and, when the frame rate is usable, the
// scene subtitle file (base name + "_scenes.srt"), timed as the shot
// subtitles are (a constant frameRate, or `timing`). frameCount is the number
// of frames the shot stage read; the last scene ends there. Prints nothing.
// Fails (ok = false) when the shot list cannot be read or holds no shot, or
// when an output file cannot be written. An unusable frame rate leaves the
// subtitle file out, with a warning. OpenCV's generator on this thread is
// reset to its default state first, so runs repeat exactly.
SceneRun segmentScenes(const std::string& videoPath,
                       const keyframes::KeyframeHistograms& histograms, int frameCount,
                       float frameRate);

// The same with the files named by `outputBase` instead of the video's base
// name (the shot list is read from outputBase + "_shots.txt").
SceneRun segmentScenesAt(const std::string& outputBase,
                         const keyframes::KeyframeHistograms& histograms, int frameCount,
                         float frameRate);
SceneRun segmentScenesAt(const std::string& outputBase, const keyframes::KeyframeHistograms& histograms,
                         int frameCount, const shotscene::FrameTiming& timing,
                         SceneMethod method = SceneMethod::Voting);

}  // namespace scenes
