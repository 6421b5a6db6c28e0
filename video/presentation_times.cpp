#include "video/presentation_times.hpp"

namespace video {

std::vector<double> presentationTimes(const FrameSource& source, long long frames,
                                      double& lastDuration) {
    lastDuration = 0.0;
    const std::shared_ptr<const FrameIndex> index = source.frameIndex();
    if (!index || frames <= 0 || static_cast<long long>(index->entries.size()) < frames ||
        index->timeBaseNum <= 0 || index->timeBaseDen <= 0)
        return {};
    for (long long i = 0; i < frames; ++i)
        if (index->entries[static_cast<std::size_t>(i)].pts == FrameIndex::kNoTime) return {};
    std::vector<double> times(static_cast<std::size_t>(frames));
    for (long long i = 0; i < frames; ++i) times[static_cast<std::size_t>(i)] = source.frameTime(i);
    const double end = source.notes().lastFrameEnd;
    if (end > times.back()) lastDuration = end - times.back();
    return times;
}

}  // namespace video
