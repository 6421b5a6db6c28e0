/*
 * Collects the indexed time of each requested frame, returning either the complete list or an
 * empty one, never a partial list.
 */
#include "video/presentation_times.hpp"

#include <cmath>

namespace video {

std::vector<double> presentationTimes(const FrameIndex& index, long long frames,
                                      double lastFrameEnd, double& lastDuration) {
    lastDuration = 0.0;
    if (frames <= 0 || static_cast<long long>(index.entries.size()) < frames) return {};
    std::vector<double> times(static_cast<std::size_t>(frames));
    for (long long i = 0; i < frames; ++i) {
        times[static_cast<std::size_t>(i)] = indexedFrameTime(index, i);
        if (std::isnan(times[static_cast<std::size_t>(i)])) return {};
    }
    // Times ending at 0.08 with an end of 0.12 give 0.04; an unknown end leaves 0.
    if (lastFrameEnd > times.back()) lastDuration = lastFrameEnd - times.back();
    return times;
}

}  // namespace video
