#pragma once
#include <cstdio>
#include <string>

#include "common/frame_timing.hpp"

namespace shotscene {

// True when a frame rate can turn frame positions into times: finite, above
// zero and at most kMaxFrameRate. FFmpeg reports a time base in place of the
// rate for streams without timing (1200000 for raw Motion JPEG, 51200 for
// some NUT files), so a larger value is no rate at all. Without a usable
// rate, no subtitle file is written.
constexpr float kMaxFrameRate = 1000.0f;
bool frameRateUsable(float frameRate);

// Writes the timestamp of a frame position (frames counted from 1, as in the
// shot and scene lists) at the given frame rate, "HH:MM:SS.mmm", followed by
// the terminator (" --> " after a start time, "\n" after an end time).
// Integer and float positions both widen exactly to double.
void writeSubtitleTime(std::FILE* file, double framePosition, float frameRate,
                       const char* terminator);
// The same format for a time in seconds (the position divided by the rate).
void writeSubtitleSeconds(std::FILE* file, double seconds, const char* terminator);

// The label text of subtitle entries: entries are labelled in groups of five,
// each label listing its group from the group's first entry up to itself,
// every name followed by one blank ("Shot6 Shot7 ").
class SubtitleLabels {
public:
    explicit SubtitleLabels(std::string word) : word_(std::move(word)) {}
    // The label of entry n (n = 1, 2, ...); entries must come in order.
    const std::string& next(int n);

private:
    std::string word_;
    std::string text_;
};

// One entry: its number, the time line from start to end, the label and an
// empty line.
void writeSubtitleEntry(std::FILE* file, int n, double startFrame, double endFrame,
                        float frameRate, SubtitleLabels& labels);

// The time of frame position F as the subtitle files give it: F / rate where
// the video's rate is constant (the same bytes as writeSubtitleTime), and
// where it is not, the end of frame F by the frames' timestamps, which is
// what F / rate is at a constant rate. `timing` must be usable.
void writeSubtitleTime(std::FILE* file, double framePosition, const FrameTiming& timing,
                       const char* terminator);
void writeSubtitleEntry(std::FILE* file, int n, double startFrame, double endFrame,
                        const FrameTiming& timing, SubtitleLabels& labels);

}  // namespace shotscene
