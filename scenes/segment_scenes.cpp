// The scene stage: reads the shot list back, votes on where groups of
// similar shots start, and writes the scenes with five keyframes each.
#include "scenes/segment_scenes.hpp"

#include <opencv2/core.hpp>

#include "common/base_name.hpp"
#include "common/output_file.hpp"
#include "common/subtitles.hpp"
#include "scenes/list_readers.hpp"
#include "scenes/scene_list.hpp"
#include "scenes/scene_voting.hpp"
#include "scenes/shot_linking.hpp"
#include "common/output_names.hpp"

namespace scenes {
namespace {

// One shot and the end record that follows it.
constexpr std::size_t kFewestRecords = 2;

}  // namespace

SceneRun segmentScenes(const std::string& videoPath,
                       const keyframes::KeyframeHistograms& histograms, int frameCount,
                       float frameRate) {
    return segmentScenesAt(shotscene::videoBaseName(videoPath), histograms, frameCount, frameRate);
}

SceneRun segmentScenesAt(const std::string& base,
                         const keyframes::KeyframeHistograms& histograms, int frameCount,
                         float frameRate) {
    return segmentScenesAt(base, histograms, frameCount, shotscene::FrameTiming::constantRate(frameRate));
}

SceneRun segmentScenesAt(const std::string& base,
                         const keyframes::KeyframeHistograms& histograms, int frameCount,
                         const shotscene::FrameTiming& timing) {
    SceneRun run;
    // cv::kmeans draws from the thread's OpenCV generator; starting it from
    // its default state makes the keyframes independent of earlier work.
    cv::theRNG() = cv::RNG();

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

    const LinkStaircases links = linkShots(table, histograms);
    const std::vector<int> votes = countGroupStartVotes(links, kVotingTrials);
    std::vector<Scene> found = buildScenes(table, histograms, findSceneStarts(votes), frameCount);
    writeSceneList(sceneList.get(), found);
    if (!sceneList.commit()) {
        run.error = sceneList.error();
        return run;
    }
    run.scenes = std::move(found);

    if (!timing.usable()) {
        run.warning = "frame rate unusable, subtitle file \"" + sceneSubtitlePath(sceneListPath) +
                      "\" not written";
        run.ok = true;
        return run;
    }
    run.error = writeSceneSubtitles(sceneListPath, timing);
    run.ok = run.error.empty();
    return run;
}

}  // namespace scenes
