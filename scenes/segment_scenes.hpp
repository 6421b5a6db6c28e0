#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/frame_timing.hpp"
#include "keyframes/keyframe_histograms.hpp"
#include "scenes/sequential_grouping.hpp"
#include "scenes/shot_table.hpp"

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

// What the scene stage found, in memory.
struct FoundScenes {
    std::vector<Scene> scenes;
    // Sequential grouping only: one entry per shot of the shot list.
    std::vector<ShotEvidence> evidence;
};

// Groups the shots of `table` (a shot list as the scene stage reads it,
// its end record last: see shotTableOf) into scenes. frameCount is the
// number of frames the shot stage read; the last scene ends there. The
// sequential grouping weighs shots by their durations at `timing`'s rate.
// A table without a real shot gives no scene. OpenCV's generator on this
// thread is reset to its default state first, so runs repeat exactly.
FoundScenes findScenes(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                       int frameCount, const shotscene::FrameTiming& timing,
                       SceneMethod method = SceneMethod::Voting);

// The stage over files, as a run without options leaves them.
struct SceneRun {
    bool ok = false;
    std::string error;    // a message naming the file and the cause, when !ok
    std::string warning;  // set when the subtitle file was left out; names it
    std::vector<Scene> scenes;
};

// Groups the shots of the video's shot list (its base name + "_shots.txt")
// into scenes by voting and writes the scene list (base name +
// "_scenes.txt") and, when the frame rate is usable, the scene subtitle
// file (base name + "_scenes.srt"). Prints nothing. Fails (ok = false) when
// the shot list cannot be read or holds no shot, or when an output file
// cannot be written. An unusable frame rate leaves the subtitle file out,
// with a warning.
SceneRun segmentScenes(const std::string& videoPath,
                       const keyframes::KeyframeHistograms& histograms, int frameCount,
                       float frameRate);

}  // namespace scenes
