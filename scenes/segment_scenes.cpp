// The scene stage: reads the shot list back, votes on where groups of
// similar shots start (or groups them at the least cost), and writes the scenes with five keyframes each.
#include "scenes/segment_scenes.hpp"

#include <algorithm>

#include <opencv2/core.hpp>

#include "common/base_name.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "common/subtitles.hpp"
#include "scenes/keyframe_distance.hpp"
#include "scenes/list_readers.hpp"
#include "scenes/scene_list.hpp"
#include "scenes/scene_voting.hpp"
#include "scenes/shot_linking.hpp"

namespace scenes {
namespace {

// One shot and the end record that follows it.
constexpr std::size_t kFewestRecords = 2;

// The scene starts by voting, each scene's confidence its start's share of
// the trials.
std::vector<Scene> voteScenes(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                              int frameCount) {
    const LinkStaircases links = linkShots(table, histograms);
    const std::vector<int> votes = countGroupStartVotes(links, kVotingTrials);
    std::vector<Scene> found = buildScenes(table, histograms, findSceneStarts(votes), frameCount);
    for (Scene& scene : found)
        if (scene.firstShot > 0)
            scene.confidence = static_cast<double>(votes[scene.firstShot]) / kVotingTrials;
    return found;
}

// The scene starts of the least-cost grouping of the real shots (records 0
// to n - 2), each shot weighted by its duration in seconds.
std::vector<Scene> groupScenes(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                               int frameCount, const shotscene::FrameTiming& timing,
                               std::vector<ShotEvidence>& evidence) {
    // Durations only weigh shots against each other: without a usable rate
    // any common rate does.
    constexpr float kRateWithoutTiming = 25.0f;
    const double rate =
        timing.usable() && timing.frameRate() > 0.0f ? timing.frameRate() : kRateWithoutTiming;
    std::vector<double> seconds(table.size() - 1);
    for (std::size_t k = 0; k < seconds.size(); ++k)
        seconds[k] = std::max(1.0, static_cast<double>(table[k].last) - table[k].first + 1.0) / rate;
    SequentialGrouping grouping = groupSequentially(
        seconds, [&histograms](int a, int b) { return keyframeDistance(histograms, a, b); });
    std::vector<Scene> found = buildScenes(table, histograms, grouping.starts, frameCount);
    for (Scene& scene : found)
        if (scene.firstShot > 0) scene.confidence = grouping.evidence[scene.firstShot].margin;
    evidence = std::move(grouping.evidence);
    return found;
}

}  // namespace

FoundScenes findScenes(const ShotTable& table, const keyframes::KeyframeHistograms& histograms,
                       int frameCount, const shotscene::FrameTiming& timing, SceneMethod method) {
    FoundScenes found;
    // cv::kmeans draws from the thread's OpenCV generator; starting it from
    // its default state makes the keyframes independent of earlier work.
    cv::theRNG() = cv::RNG();
    if (table.size() < kFewestRecords) return found;
    found.scenes = method == SceneMethod::Voting
                       ? voteScenes(table, histograms, frameCount)
                       : groupScenes(table, histograms, frameCount, timing, found.evidence);
    return found;
}

SceneRun segmentScenes(const std::string& videoPath, const keyframes::KeyframeHistograms& histograms,
                       int frameCount, float frameRate) {
    SceneRun run;
    const std::string base = shotscene::videoBaseName(videoPath);
    const std::string shotListPath = shotscene::outputPath(base, shotscene::Output::ShotList);
    const std::string sceneListPath = shotscene::outputPath(base, shotscene::Output::SceneList);
    ShotTable table;
    if (!readShotTable(shotListPath, table)) {
        run.error = "cannot open the shot list \"" + shotListPath + "\"";
        return run;
    }
    if (table.size() < kFewestRecords) {
        run.error = "no shots in the shot list \"" + shotListPath + "\"";
        return run;
    }
    // Created before the voting so that an unwritable folder fails at once.
    shotscene::OutputFile sceneList(sceneListPath, false);
    if (!sceneList.isOpen()) {
        run.error = sceneList.error();
        return run;
    }
    const shotscene::FrameTiming timing = shotscene::FrameTiming::constantRate(frameRate);
    run.scenes = findScenes(table, histograms, frameCount, timing).scenes;
    writeSceneList(sceneList.get(), run.scenes);
    if (!sceneList.commit()) {
        run.error = sceneList.error();
        return run;
    }
    const std::string subtitlesPath = sceneSubtitlePath(sceneListPath);
    if (!timing.usable()) {
        run.warning = sceneSubtitlesLeftOut(subtitlesPath);
        run.ok = true;
        return run;
    }
    shotscene::OutputFile subtitles(subtitlesPath, false);
    if (subtitles.isOpen()) writeSceneSubtitles(subtitles.get(), run.scenes, timing);
    if (!subtitles.isOpen() || !subtitles.commit()) {
        run.error = subtitles.error();
        return run;
    }
    run.ok = true;
    return run;
}

}  // namespace scenes
