/*
 * Starts with every clip joined by a cut, then turns a join into a dissolve where a transition's
 * boundary is the frame just before a clip.
 */
#include "app/outputs/timeline/timeline.hpp"

#include <algorithm>

namespace shotscene {

std::vector<TimelineClip> timelineClips(const shots::ShotRun& run) {
    std::vector<TimelineClip> clips;
    clips.reserve(run.shots.size());
    for (const shots::ShotRecord& shot : run.shots) clips.push_back({shot.first, shot.last, 0, 0});
    for (const shots::GradualTransition& t : run.transitions) {
        const auto next = std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) {
            return c.first == t.boundary + 1;
        });
        // A boundary that leads into no clip, or into the first, has no pair of clips to dissolve
        // between.
        if (next == clips.begin() || next == clips.end()) continue;
        const TimelineClip& before = *(next - 1);
        const int beforeLength = before.last - before.first + 1;
        const int length = next->last - next->first + 1;
        // With first 95, boundary 100 and last 108 this gives 6 frames in and 8 out; if this clip
        // has only 10 frames, the 8 becomes 5.
        next->inFrames = std::clamp(t.boundary - t.first + 1, 0, beforeLength / 2);
        next->outFrames = std::clamp(t.last - t.boundary, 0, length / 2);
    }
    return clips;
}

}  // namespace shotscene
