#pragma once
#include <vector>

namespace shots {

// One shot: first and last frame (counted from 1, last inclusive) and three
// keyframes; one line of the shot list.
struct ShotRecord {
    int first = 0;
    int last = 0;
    int key1 = 0;
    int key2 = 0;
    int key3 = 0;
};

// Keyframes at first + q, first + 2q, first + 3q with q = (last - first) / 4
// (integer division).
void placeKeyframes(ShotRecord& shot);

// Consecutive shots from frame 1 ending at the given last frames (ascending),
// keyframes placed.
std::vector<ShotRecord> shotsEndingAt(const std::vector<int>& lasts);

}  // namespace shots
