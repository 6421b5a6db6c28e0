#pragma once
#include <optional>
#include <string>

namespace shotscene {

// The time of a frame as the subtitle files give it: frame F (counted from 1)
// is at F / frameRate seconds, written "HH:MM:SS.mmm".
struct FrameTime {
    double seconds = 0.0;
    std::string timecode;
};

// Empty when the frame rate cannot turn frames into times.
std::optional<FrameTime> frameTime(int frame, float frameRate);

}  // namespace shotscene
