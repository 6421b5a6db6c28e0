// The extended method's evidence on a video the frame-to-frame method
// cannot see into, read once more: only for its warning, so that it can say
// whether --method extended finds boundaries there.
#include "shots/extended/extend_shots.hpp"

namespace shots::extended {

int extendedBoundaries(const std::string& path, std::shared_ptr<const video::FrameIndex> index,
                       const std::vector<ShotRecord>& shots,
                       const std::vector<ShotRecord>& cutShots, int frameCount) {
    video::ReaderOptions options;
    options.frameIndex = std::move(index);
    const std::unique_ptr<video::FrameSource> source = video::openVideo(path, options);
    if (!source) return -1;
    std::vector<FrameSignature> frames(static_cast<std::size_t>(std::max(frameCount, 0)));
    cv::Mat frame;
    for (FrameSignature& s : frames)
        if (source->read(frame)) s = signFrame(frame);
    return static_cast<int>(extendShots(shots, cutShots, frames, frameCount).shots.size()) - 1;
}

}  // namespace shots::extended
