/*
 * Converts frame counts into seconds and timecodes. framesToTime prefers the exact num/den rate,
 * falls back to the decimal one, and gives nothing when neither is usable; spanTimes calls it
 * three times for a range of frames.
 */
#include "app/frame_time.hpp"

#include <cmath>
#include <cstdio>

#include "common/subtitles.hpp"

namespace shotscene {
namespace {

constexpr long long kMillisecondsPerSecond = 1000;

std::string timecodeOf(long long milliseconds) {
    // 3723004 ms is 3723 s and 4 ms, written 01:02:03.004; hours are not wrapped at 24.
    const long long seconds = milliseconds / kMillisecondsPerSecond;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, milliseconds % kMillisecondsPerSecond);
    return text;
}

}  // namespace

bool exactRateKnown(const FrameRate& rate) {
    return rate.num > 0 && rate.den > 0 &&
           static_cast<double>(rate.num) <= static_cast<double>(kMaxFrameRate) * rate.den;
}

bool frameRateKnown(const FrameRate& rate) {
    return exactRateKnown(rate) || frameRateUsable(rate.decimal);
}

std::optional<FrameTime> framesToTime(long long frames, const FrameRate& rate) {
    FrameTime time;
    long long milliseconds = 0;
    if (exactRateKnown(rate)) {
        // In whole numbers, so that 30000/1001 gives the same millisecond on
        // every machine: frames x den x 1000 / num, rounded half up.
        const long long scaled = frames * rate.den * kMillisecondsPerSecond;
        // Adding num before dividing by 2 x num rounds to the nearest millisecond. Frame 1 at
        // 30000/1001: scaled is 1001000, and (2002000 + 30000) / 60000 is 33 ms.
        milliseconds = (2 * scaled + rate.num) / (2LL * rate.num);
        time.seconds = static_cast<double>(frames) * rate.den / rate.num;
    } else if (frameRateUsable(rate.decimal)) {
        time.seconds = static_cast<double>(frames) / static_cast<double>(rate.decimal);
        milliseconds = std::llround(time.seconds * kMillisecondsPerSecond);
    } else {
        return std::nullopt;
    }
    time.timecode = timecodeOf(milliseconds);
    return time;
}

std::optional<SpanTimes> spanTimes(int first, int last, const FrameRate& rate) {
    // Frames count from 1 and a span begins where the frame before it ends: 26 to 50 at 25 frames
    // per second starts at 1 s, ends at 2 s and lasts 25 frames.
    const std::optional<FrameTime> start = framesToTime(first - 1, rate);
    if (!start) return std::nullopt;
    // Whether framesToTime gives a time depends on the rate alone, so after the check above the
    // two dereferenced results are never empty.
    return SpanTimes{*start, *framesToTime(last, rate), *framesToTime(last - first + 1, rate)};
}

}  // namespace shotscene
