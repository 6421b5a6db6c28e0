#pragma once
// The shots as an editor's timeline: one clip per shot, laid end to end as
// in the video, and a dissolve at every verified gradual transition. Shared
// by the edit decision list and the OpenTimelineIO writers.
//
// Timelines count whole frames of one rate. At a constant rate a frame's
// place is its number; on variable-rate video the stream's nominal rate is
// counted instead (as editors conform such material) and each frame lies
// where its own timestamp falls on it, so that a 25 fps recording with
// repeated or dropped frames keeps its times.
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/outputs/frame_time.hpp"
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
    // The same on the timeline, in its frames from 0: where the clip starts
    // and ends (exclusive), and the dissolve's lengths before and after the
    // start.
    long long start = 0;
    long long end = 0;
    long long inLength = 0;
    long long outLength = 0;
};

// The rate the timeline counts: the video's, or the nominal rate of a video
// timed by its timestamps (the average rate when the stream gives none).
FrameRate timelineRate(const shots::ShotRun& run);

// Frames per second of a rate, exact where the fraction is known.
double framesPerSecond(const FrameRate& rate);

// Where frame `frame` (from 1; frameCount + 1 for the end of the video)
// starts on the timeline of `rate`, in its frames from 0.
long long timelinePosition(int frame, const FrameRate& rate);

// The run's shots. A transition's frames beyond half of either neighbouring
// shot are left out, so that a clip is never overlapped by more than its own
// length, even by the transitions at both of its ends.
std::vector<TimelineClip> timelineClips(const shots::ShotRun& run);

}  // namespace shotscene
