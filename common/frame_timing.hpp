#pragma once
// When each frame is shown. On constant-rate video frame F (counted from 1)
// is shown from (F - 1) / rate to F / rate. Variable-rate video (phone and
// screen recordings, streams with dropped frames) has no such rate: there
// the frames' own presentation timestamps say when each is shown.
#include <vector>

namespace shotscene {

// A timestamp further than this share of a frame from where a constant rate
// puts it makes the video's timing variable.
constexpr double kConstantRateTolerance = 0.5;

class FrameTiming {
public:
    // No usable timing: no frame has a time.
    FrameTiming() = default;
    // Frames at a constant rate (a usable rate; see frameRateUsable).
    static FrameTiming constantRate(float frameRate);
    // Frames at the given presentation times in seconds, one per frame in
    // order (frame 1 first), the first taken as time zero; the last frame
    // lasts `lastDuration` (a frame at `frameRate` when that is not > 0).
    static FrameTiming fromTimestamps(float frameRate, std::vector<double> timestamps,
                                      double lastDuration);

    bool usable() const { return kind_ != Kind::None; }
    bool usesTimestamps() const { return kind_ == Kind::Timestamps; }
    float frameRate() const { return frameRate_; }

    // When frame F (from 1) starts and ends being shown, in seconds from the
    // first frame; a span of frames F..L lasts from frameStart(F) to
    // frameEnd(L). Frames past the timestamps known go on at the rate.
    double frameStart(long long frame) const;
    double frameEnd(long long frame) const;

private:
    enum class Kind { None, Constant, Timestamps };
    Kind kind_ = Kind::None;
    float frameRate_ = 0.0f;
    std::vector<double> starts_;  // starts_[F - 1]: frame F, from zero
    double end_ = 0.0;            // end of the last frame timed
};

// The timing of a video from the rate its reader reports and the timestamps
// recorded while reading it: constant when every frame is within
// kConstantRateTolerance of a frame of where the rate puts it (or no
// timestamps are known, or they do not grow), the timestamps otherwise. A
// video without a usable rate has no timing at all, whatever its
// timestamps: a stream that reports none is taken to have no timing.
FrameTiming chooseFrameTiming(float frameRate, const std::vector<double>& timestamps,
                              double lastDuration);

}  // namespace shotscene
