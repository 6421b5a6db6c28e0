#pragma once
#include <array>
#include <vector>

namespace scenes {

// One line of the shot list as the scene stage reads it back: first and last
// frame and three keyframes, as 32-bit floats (the file holds integers, read
// with floating-point extraction).
struct ShotEntry {
    float first = 0.0f;
    float last = 0.0f;
    float key1 = 0.0f;
    float key2 = 0.0f;
    float key3 = 0.0f;
};

// Every record of the shot list, followed by the extra end record that the
// final line feed produces (see readShotTable).
using ShotTable = std::vector<ShotEntry>;

// A shot as the shot stage holds it: first, last, key1, key2, key3.
using ShotNumbers = std::array<int, 5>;

// The table readShotTable gives for the shot list of these shots (one
// "%d %d %d %d %d\n" line each): every number as a float, then the end
// record, five times the last number. No shots give no table.
ShotTable shotTableOf(const std::vector<ShotNumbers>& shots);

// First and last frame of one line of the scene list.
struct SceneSpan {
    float first = 0.0f;
    float last = 0.0f;
};

// Frames strictly between record a and a later record b: first of b minus
// last of a minus 1, in float. 0 for consecutive shots; negative for the end
// record, whose first frame is the last shot's third keyframe.
inline float shotGap(const ShotTable& table, int a, int b) {
    return table[b].first - table[a].last - 1.0f;
}

// A frame number held as a float, truncated toward zero to an int; values
// beyond the int range are held at its ends.
int frameNumber(float value);

}  // namespace scenes
