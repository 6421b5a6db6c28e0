/*
 * Turns frame counts and spans into times, from the first source that applies: the frames' own
 * timestamps, the exact fraction, then the decimal rate. With none usable the result is empty.
 * Whichever source is used, the timecode is made from the already cut microseconds, so the two
 * never disagree.
 */
#include "app/outputs/frame_time.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/subtitles.hpp"

namespace shotscene {
namespace {

constexpr long long kMillisecondsPerSecond = 1000;
constexpr long long kMicrosecondsPerMillisecond = 1000;
constexpr long long kMicrosecondsPerSecond = 1000000;
constexpr double kMicrosecondSlack = 1e-4;

// Hours are not wrapped at 24 and may outgrow two digits. 3661005 ms gives 01:01:01.005.
std::string timecodeOf(long long milliseconds) {
    const long long seconds = milliseconds / kMillisecondsPerSecond;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, milliseconds % kMillisecondsPerSecond);
    return text;
}

FrameTime secondsToTime(double seconds) {
    FrameTime time;
    time.seconds = seconds;
    // A negative time is written as zero, while `seconds` keeps the value given. The slack stops a
    // product that lands just under a whole microsecond from losing one.
    time.microseconds = static_cast<long long>(
        std::floor(std::max(seconds, 0.0) * kMicrosecondsPerSecond + kMicrosecondSlack));
    time.timecode = timecodeOf(time.microseconds / kMicrosecondsPerMillisecond);
    return time;
}

bool timedByTimestamps(const FrameRate& rate) {
    return rate.timestamps != nullptr && rate.timestamps->usesTimestamps();
}

}  // namespace

bool exactRateKnown(const FrameRate& rate) {
    // Compares by multiplying instead of dividing, which keeps the direction of the test only
    // because den is positive. Working in double avoids integer overflow.
    return rate.num > 0 && rate.den > 0 &&
           static_cast<double>(rate.num) <= static_cast<double>(kMaxFrameRate) * rate.den;
}

bool frameRateKnown(const FrameRate& rate) {
    return exactRateKnown(rate) || frameRateUsable(rate.decimal);
}

std::optional<FrameTime> framesToTime(long long frames, const FrameRate& rate) {
    // Frames count from 1, so the moment after `frames` frames is the start of the next one.
    if (timedByTimestamps(rate)) return secondsToTime(rate.timestamps->frameStart(frames + 1));
    FrameTime time;
    // The product is 64-bit because `frames` is, and the division cuts: 100 frames at 30000/1001
    // give 3336666 microseconds, written as 00:00:03.336.
    if (exactRateKnown(rate)) {
        // In whole numbers, the same on every machine: frames x den / num.
        time.microseconds = frames * rate.den * kMicrosecondsPerSecond / rate.num;
        time.seconds = static_cast<double>(frames) * rate.den / rate.num;
    } else if (frameRateUsable(rate.decimal)) {
        time.seconds = static_cast<double>(frames) / static_cast<double>(rate.decimal);
        // A whole number of microseconds computed as a hair below itself is
        // still that number.
        time.microseconds = static_cast<long long>(
            std::floor(time.seconds * kMicrosecondsPerSecond + kMicrosecondSlack));
    } else {
        return std::nullopt;
    }
    time.timecode = timecodeOf(time.microseconds / kMicrosecondsPerMillisecond);
    return time;
}

std::optional<SpanTimes> spanTimes(int first, int last, const FrameRate& rate) {
    if (timedByTimestamps(rate)) {
        const double start = rate.timestamps->frameStart(first);
        const double end = rate.timestamps->frameEnd(last);
        // The length comes from the two ends, because frames of unequal duration make a frame
        // count useless for it.
        return SpanTimes{secondsToTime(start), secondsToTime(end), secondsToTime(end - start)};
    }
    const std::optional<FrameTime> start = framesToTime(first - 1, rate);
    if (!start) return std::nullopt;
    // Whether a time exists depends on the rate alone, so the check of `start` covers these two as
    // well. Each is cut separately: frames 2 to 3 at 30000/1001 run from 33 to 100 ms, yet the
    // length is 66.
    return SpanTimes{*start, *framesToTime(last, rate), *framesToTime(last - first + 1, rate)};
}

std::optional<FrameTime> frameTime(int frame, const FrameRate& rate) {
    return framesToTime(static_cast<long long>(frame) - 1, rate);
}

}  // namespace shotscene
