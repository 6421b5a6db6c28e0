/*
 * Turns frame numbers into seconds, either by dividing by a rate or by looking up timestamps
 * shifted to begin at zero. chooseFrameTiming picks between the two, and the object it returns
 * answers both time queries from then on. An unusable rate leaves that object without a kind,
 * which usable() reports.
 */
#include "common/frame_timing.hpp"

#include <cmath>

#include "common/subtitles.hpp"

namespace shotscene {

FrameTiming FrameTiming::constantRate(float frameRate) {
    FrameTiming t;
    if (!frameRateUsable(frameRate)) return t;
    t.kind_ = Kind::Constant;
    t.frameRate_ = frameRate;
    return t;
}

FrameTiming FrameTiming::fromTimestamps(float frameRate, std::vector<double> timestamps,
                                        double lastDuration) {
    FrameTiming t;
    if (timestamps.empty()) return constantRate(frameRate);
    t.kind_ = Kind::Timestamps;
    t.frameRate_ = frameRate;
    const double zero = timestamps.front();
    for (double& s : timestamps) s -= zero;
    // Written as a negation so that NaN also falls back to one frame at the rate.
    if (!(lastDuration > 0.0))
        lastDuration = frameRateUsable(frameRate) ? 1.0 / static_cast<double>(frameRate) : 0.0;
    t.end_ = timestamps.back() + lastDuration;
    t.starts_ = std::move(timestamps);
    return t;
}

double FrameTiming::frameStart(long long frame) const {
    if (kind_ == Kind::Constant) return static_cast<double>(frame - 1) / static_cast<double>(frameRate_);
    const long long n = static_cast<long long>(starts_.size());
    if (frame >= 1 && frame <= n) return starts_[frame - 1];
    // frame - 1 is at least n here, so frameEnd extrapolates: frame n + 1 starts at end_.
    if (frame > n) return frameEnd(frame - 1);
    return 0.0;
}

double FrameTiming::frameEnd(long long frame) const {
    if (kind_ == Kind::Constant) return static_cast<double>(frame) / static_cast<double>(frameRate_);
    const long long n = static_cast<long long>(starts_.size());
    // A frame lasts until the next one starts, and starts_[frame] is the start of frame + 1.
    if (frame >= 1 && frame < n) return starts_[frame];
    if (frame < 1) return 0.0;
    const double step = frameRateUsable(frameRate_) ? 1.0 / static_cast<double>(frameRate_) : 0.0;
    return end_ + static_cast<double>(frame - n) * step;
}

FrameTiming chooseFrameTiming(float frameRate, const std::vector<double>& timestamps,
                              double lastDuration) {
    if (timestamps.empty() || !frameRateUsable(frameRate)) return FrameTiming::constantRate(frameRate);
    // An infinite last timestamp would pass the growth check below.
    for (const double s : timestamps)
        if (!std::isfinite(s)) return FrameTiming::constantRate(frameRate);
    const double step = 1.0 / static_cast<double>(frameRate);
    const double zero = timestamps.front();
    bool constant = true;
    // Measured from the ideal grid, not the previous frame, so small drifts add up. At 25 frames a
    // second the limit is 0.02: of the times 0, 0.04 and 0.12, the third is 0.04 off, which rules
    // out a constant rate.
    for (std::size_t i = 0; i < timestamps.size() && constant; ++i)
        constant = std::abs(timestamps[i] - zero - static_cast<double>(i) * step) <=
                   kConstantRateTolerance * step;
    if (constant) return FrameTiming::constantRate(frameRate);
    // Timestamps that do not grow give no times either.
    for (std::size_t i = 1; i < timestamps.size(); ++i)
        if (!(timestamps[i] > timestamps[i - 1])) return FrameTiming::constantRate(frameRate);
    return FrameTiming::fromTimestamps(frameRate, timestamps, lastDuration);
}

}  // namespace shotscene
