/*
 * Copies the library's analysis into plain records that the bindings can expose. Shots are
 * converted first and numbered from 1 in the library's order; scenes follow, because each takes
 * its beginning from a shot already converted. The records hold their own values.
 */
#include "python/objects.hpp"

namespace shotscene::python {
namespace {

const char* startName(libshotscene::ShotStart start) {
    switch (start) {
        case libshotscene::ShotStart::Cut: return "cut";
        case libshotscene::ShotStart::Gradual: return "gradual";
        case libshotscene::ShotStart::VideoStart: break;
    }
    // Reached for the start of the video, and for a value outside the enumeration.
    return "start";
}

}  // namespace

Objects objectsOf(const libshotscene::Analysis& analysis) {
    Objects objects;
    const libshotscene::VideoFacts& v = analysis.video();
    // Filled by position, so this order must match the fields of Video; two swapped numbers would
    // still compile.
    objects.video = {v.path, v.frameCount, v.rateNum, v.rateDen, v.frameRate, v.width, v.height, v.timing};
    int number = 0;
    for (const libshotscene::Shot& s : analysis.shots()) {
        Span shot;
        shot.number = ++number;
        shot.first = s.first;
        shot.last = s.last;
        shot.keyframes.assign(s.keyframes.begin(), s.keyframes.end());
        shot.startSeconds = s.startSeconds;
        shot.endSeconds = s.endSeconds;
        shot.beginsWith = startName(s.begins);
        shot.transition = s.transition;
        objects.shots.push_back(std::move(shot));
    }
    number = 0;
    for (const libshotscene::Scene& s : analysis.scenes()) {
        Span scene;
        scene.number = ++number;
        scene.first = s.first;
        scene.last = s.last;
        scene.keyframes = s.keyframes;
        scene.startSeconds = s.startSeconds;
        scene.endSeconds = s.endSeconds;
        scene.firstShot = s.firstShot;
        scene.lastShot = s.lastShot;
        scene.confidence = s.confidence;
        // A scene begins as its first shot does.
        const std::size_t first = static_cast<std::size_t>(scene.firstShot - 1);
        // A firstShot of 0 would give -1, which becomes a huge index and fails this test, leaving
        // beginsWith empty.
        if (first < objects.shots.size()) {
            scene.beginsWith = objects.shots[first].beginsWith;
            scene.transition = objects.shots[first].transition;
        }
        objects.scenes.push_back(std::move(scene));
    }
    return objects;
}

}  // namespace shotscene::python
