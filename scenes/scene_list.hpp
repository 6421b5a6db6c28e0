#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "keyframes/keyframe_histograms.hpp"
#include "scenes/scene_keyframes.hpp"
#include "scenes/segment_scenes.hpp"
#include "scenes/shot_table.hpp"

namespace scenes {

// The frame numbers of keyframe entries: entry x is keyframe (x mod 3) + 1
// of record x / 3, truncated to an int.
SceneKeyframeIndices keyframeNumbers(const ShotTable& table, const SceneKeyframeIndices& entries);

// The scene of records p to e (the table's real shots, e >= p) with the
// given first and last frame. A one-shot scene keeps its shot's three
// keyframes and two zeros; a longer one gets five chosen by k-means from its
// keyframe entries 3p to 3e + 1 (its last shot's third keyframe left out).
Scene describeScene(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                    int p, int e, int first, int last);

// The scenes that the given scene starts cut the real shots into (records 0
// to n - 2; the end record n - 1 belongs to none). The first begins at frame
// 1, each later one at its first shot's first frame; each ends at its last
// shot's last frame, except the last, which ends at frameCount. Starts must
// rise and lie in 1 to n - 2; others are skipped.
std::vector<Scene> buildScenes(const ShotTable& table,
                               const keyframes::KeyframeHistograms& histograms,
                               const std::vector<int>& starts, int frameCount);

// The scene list: one line of seven numbers per scene (first, last, five
// keyframes) separated by single blanks, lines separated by a line feed,
// none after the last.
void writeSceneList(std::FILE* file, const std::vector<Scene>& scenes);

// The scene list path with its last four characters (".txt") replaced by
// ".srt".
std::string sceneSubtitlePath(const std::string& sceneListPath);

// One subtitle entry per scene, labelled "Scene", timed by `timing`
// (which must be usable), each scene's frames taken as the scene list reads
// back (as floats).
void writeSceneSubtitles(std::FILE* file, const std::vector<Scene>& scenes,
                         const shotscene::FrameTiming& timing);

// The warning for a scene subtitle file left out without a usable rate.
std::string sceneSubtitlesLeftOut(const std::string& subtitlesPath);

}  // namespace scenes
