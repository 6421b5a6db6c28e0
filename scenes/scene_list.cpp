/*
 * Turns the scene starts found earlier into finished scenes and prints them as a list or as
 * subtitles. buildScenes walks the starts and closes a scene at each accepted one; describeScene
 * then fills in its frames and picks its keyframes, going through selectSceneKeyframes and
 * keyframeNumbers when it spans several shots. The two writers only read the finished vector, so
 * they can run in either order.
 */
#include "scenes/scene_list.hpp"

#include "common/subtitles.hpp"

namespace scenes {
namespace {

constexpr int kKeyframesPerShot = 3;

float keyframeOf(const ShotEntry& shot, int ordinal) {
    switch (ordinal) {
        case 0: return shot.key1;
        case 1: return shot.key2;
        default: return shot.key3;
    }
}

}  // namespace

SceneKeyframeIndices keyframeNumbers(const ShotTable& table, const SceneKeyframeIndices& entries) {
    SceneKeyframeIndices numbers{};
    for (int i = 0; i < kSceneKeyframes; ++i) {
        const std::size_t record = static_cast<std::size_t>(entries[i] / kKeyframesPerShot);
        // The sign needs its own test: -1 / 3 truncates to 0 and would pass as record 0. Rejected
        // entries leave a 0.
        if (entries[i] >= 0 && record < table.size())
            numbers[i] = frameNumber(keyframeOf(table[record], entries[i] % kKeyframesPerShot));
    }
    return numbers;
}

Scene describeScene(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                    int p, int e, int first, int last) {
    Scene scene;
    scene.first = first;
    scene.last = last;
    scene.firstShot = p;
    scene.lastShot = e;
    if (p == e) {
        const ShotEntry& shot = table[p];
        scene.keyframes = {frameNumber(shot.key1), frameNumber(shot.key2), frameNumber(shot.key3),
                           0, 0};
    } else {
        const int begin = kKeyframesPerShot * p;
        // Exclusive end. For p = 2, e = 3 the entries are 6 to 10, exactly the five that the
        // clustering needs at least; a single shot has too few, hence the branch above.
        const int end = kKeyframesPerShot * e + 2;
        scene.keyframes = keyframeNumbers(table, selectSceneKeyframes(begin, end, histograms));
    }
    return scene;
}

std::vector<Scene> buildScenes(const ShotTable& table,
                               const keyframes::KeyframeHistograms& histograms,
                               const std::vector<int>& starts, int frameCount) {
    constexpr int kFirstFrame = 1;
    std::vector<Scene> scenes;
    const int n = static_cast<int>(table.size());
    if (n < 2) return scenes;
    int prev = 0;
    int first = kFirstFrame;
    for (int m : starts) {
        // A start at or before prev would close a scene without shots, and one past n - 2 would
        // leave none for the last scene.
        if (m <= prev || m > n - 2) continue;
        scenes.push_back(
            describeScene(table, histograms, prev, m - 1, first, frameNumber(table[m - 1].last)));
        first = frameNumber(table[m].first);
        prev = m;
    }
    // Closes the scene still open: with n = 6 and starts 2 and 4, the loop gives records 0-1 and
    // 2-3, this call 4-4. Without accepted starts it covers all real shots.
    scenes.push_back(describeScene(table, histograms, prev, n - 2, first, frameCount));
    return scenes;
}

void writeSceneList(std::FILE* file, const std::vector<Scene>& scenes) {
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const Scene& s = scenes[i];
        std::fprintf(file, "%s%d %d %d %d %d %d %d", i == 0 ? "" : "\n", s.first, s.last,
                     s.keyframes[0], s.keyframes[1], s.keyframes[2], s.keyframes[3],
                     s.keyframes[4]);
    }
}

std::string sceneSubtitlePath(const std::string& sceneListPath) {
    constexpr std::size_t kExtensionLength = 4;  // ".txt"
    // The size is unsigned, so a shorter path would wrap around; it gives just ".srt" instead.
    const std::size_t stem =
        sceneListPath.size() >= kExtensionLength ? sceneListPath.size() - kExtensionLength : 0;
    return sceneListPath.substr(0, stem) + ".srt";
}

void writeSceneSubtitles(std::FILE* file, const std::vector<Scene>& scenes,
                         const shotscene::FrameTiming& timing) {
    shotscene::SubtitleLabels labels("Scene");
    for (std::size_t i = 0; i < scenes.size(); ++i)
        shotscene::writeSubtitleEntry(file, static_cast<int>(i) + 1, static_cast<float>(scenes[i].first),
                                      static_cast<float>(scenes[i].last), timing, labels);
}

std::string sceneSubtitlesLeftOut(const std::string& subtitlesPath) {
    return "frame rate unusable, subtitle file \"" + subtitlesPath + "\" not written";
}

}  // namespace scenes
