#pragma once
// The shots as an editor's timeline: one clip per shot, laid end to end as
// in the video, and a dissolve at every verified gradual transition. Shared
// by the edit decision list and the OpenTimelineIO writers.
#include <vector>

#include "shots/segment_shots.hpp"

namespace shotscene {

struct TimelineClip {
    int first = 0;  // first and last frame of the shot, counted from 1
    int last = 0;
    // The dissolve into this clip from the one before: frames of the clip
    // before (inFrames, ending with its last frame) and of this clip
    // (outFrames, from its first frame) that the transition overlaps. Both 0
    // after a cut.
    int inFrames = 0;
    int outFrames = 0;
};

// The run's shots. A transition's frames beyond half of either neighbouring
// shot are left out, so that a clip is never overlapped by more than its own
// length, even by the transitions at both of its ends.
std::vector<TimelineClip> timelineClips(const shots::ShotRun& run);

}  // namespace shotscene
