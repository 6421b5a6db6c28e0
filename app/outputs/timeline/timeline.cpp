/*
 * Places the shots on a timeline of one constant rate, as clips whose positions count from 0 and
 * whose ends are exclusive. Dissolves are first sized in video frames, then each edge is converted
 * to a timeline position at the same rate. A clip's end is converted as the frame after its last,
 * so adjoining shots meet exactly despite rounding.
 */
#include "app/outputs/timeline/timeline.hpp"

#include <algorithm>
#include <cmath>

#include "common/subtitles.hpp"

namespace shotscene {

FrameRate timelineRate(const shots::ShotRun& run) {
    FrameRate rate = frameRateOf(run);
    // The nominal rate matters only with timestamps; the copy keeps their pointer, which
    // timelinePosition needs.
    if (rate.timestamps == nullptr || run.video.nominalRateNum <= 0 || run.video.nominalRateDen <= 0)
        return rate;
    const float nominal =
        static_cast<float>(static_cast<double>(run.video.nominalRateNum) / run.video.nominalRateDen);
    if (!frameRateUsable(nominal)) return rate;
    rate.num = run.video.nominalRateNum;
    rate.den = run.video.nominalRateDen;
    rate.decimal = nominal;
    return rate;
}

double framesPerSecond(const FrameRate& rate) {
    return exactRateKnown(rate) ? static_cast<double>(rate.num) / rate.den
                                : static_cast<double>(rate.decimal);
}

long long timelinePosition(int frame, const FrameRate& rate) {
    // Frame 1 has no earlier frame whose end could be asked for; it sits at 0.
    if (rate.timestamps == nullptr || frame <= 1) return frame - 1;
    // Frame F starts when frame F - 1 ends (the last frame's end is its
    // timestamp plus its duration).
    return std::llround(rate.timestamps->frameEnd(frame - 1) * framesPerSecond(rate));
}

std::vector<TimelineClip> timelineClips(const shots::ShotRun& run) {
    std::vector<TimelineClip> clips;
    clips.reserve(run.shots.size());
    for (const shots::ShotRecord& shot : run.shots) clips.push_back({shot.first, shot.last});
    for (const shots::GradualTransition& t : run.transitions) {
        const auto next = std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) {
            return c.first == t.boundary + 1;
        });
        // A dissolve needs a clip on both sides; this also keeps next - 1 valid.
        if (next == clips.begin() || next == clips.end()) continue;
        const TimelineClip& before = *(next - 1);
        const int beforeLength = before.last - before.first + 1;
        const int length = next->last - next->first + 1;
        // Half a shot at most goes to each side, so dissolves at its two ends cannot overlap.
        // Boundary 100 with span 96 to 104 gives 5 frames in and 4 out.
        next->inFrames = std::clamp(t.boundary - t.first + 1, 0, beforeLength / 2);
        next->outFrames = std::clamp(t.last - t.boundary, 0, length / 2);
    }
    const FrameRate rate = timelineRate(run);
    for (TimelineClip& c : clips) {
        c.start = timelinePosition(c.first, rate);
        c.end = timelinePosition(c.last + 1, rate);
        c.inLength = c.start - timelinePosition(c.first - c.inFrames, rate);
        c.outLength = timelinePosition(c.first + c.outFrames, rate) - c.start;
    }
    return clips;
}

}  // namespace shotscene
