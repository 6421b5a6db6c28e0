#pragma once
// Times of shots and scenes in the exports: a span of frames F..L (counted
// from 1) starts at (F - 1) / rate and ends at L / rate, exclusive, as FFmpeg
// and the editors count. So frame 1 starts at 0, each shot ends where the next
// begins, and `ffmpeg -ss <start>` lands on the span's first frame. (The
// subtitle files keep their own older convention, F / rate for both ends.)
// On variable-rate video the frames' own timestamps take the place of the
// rate: a span starts when its first frame is shown and ends when the frame
// after its last is.
#include <optional>
#include <string>

#include "common/frame_timing.hpp"

namespace shotscene {

// A video's frame rate: the exact fraction the stream gives (30000/1001),
// else the decimal rate the reader reports.
struct FrameRate {
    int num = 0;
    int den = 0;
    float decimal = 0.0f;
    // On variable-rate video, the frames' own times, which then give every
    // time in place of the rate (null at a constant rate).
    const FrameTiming* timestamps = nullptr;
};

// True when frames can be turned into times: a usable fraction or decimal.
bool frameRateKnown(const FrameRate& rate);

// True when the exact fraction is there and usable (0 < num/den <= 1000).
bool exactRateKnown(const FrameRate& rate);

// Written times are cut, not rounded, to the microsecond or millisecond: a
// start time written never lies after its frame, so that a seek to it (as
// `ffmpeg -ss`) still lands on that frame rather than the next.
struct FrameTime {
    double seconds = 0.0;        // exact
    long long microseconds = 0;  // cut to the microsecond
    std::string timecode;        // "HH:MM:SS.mmm", cut to the millisecond
};

// The time `frames` frames after the start of the video: the start of frame
// frames + 1, or the length of a run of that many frames. Empty when the rate
// is unknown.
std::optional<FrameTime> framesToTime(long long frames, const FrameRate& rate);

// When frame `frame` (counted from 1) starts: the time `frame - 1` frames
// after the start. Empty when the rate is unknown.
std::optional<FrameTime> frameTime(int frame, const FrameRate& rate);

// The three times of the span first..last: its start, its end and its length.
struct SpanTimes {
    FrameTime start;
    FrameTime end;
    FrameTime length;
};
std::optional<SpanTimes> spanTimes(int first, int last, const FrameRate& rate);

}  // namespace shotscene
