/*
 * Reads a run of consecutive frames after one seek, stores each as working grey, and replays the
 * requested windows to a visitor. A window that leaves the run replaces it whole, so kept()
 * answers for the latest run only.
 */
#include "shots/grey_frame_cache.hpp"

#include <algorithm>

namespace shots {

GreyFrameCache::GreyFrameCache(video::FrameSource& source, int frameCount, Keep keep)
    : source_(source), frameCount_(frameCount), keep_(std::move(keep)) {
    const video::VideoInfo info = source.info();
    videoSize_ = cv::Size(static_cast<int>(info.width), static_cast<int>(info.height));
}

void GreyFrameCache::load(int first, int count) {
    start_ = first;
    // Fresh entries drop the old run; a failed read leaves its slot empty, so later frames keep
    // their positions.
    entries_.assign(static_cast<std::size_t>(count), Entry{});
    source_.seek(first);
    cv::Mat frame;
    for (Entry& e : entries_) {
        if (!source_.read(frame) || frame.empty()) continue;
        e.grey = toWorkingGrey(frame, videoSize_.width);
        if (keep_) e.kept = keep_(frame);
    }
}

void GreyFrameCache::readWindow(int first, int count,
                                const std::function<void(const cv::Mat& grey, int t)>& visit) {
    if (count <= 0) return;
    // Positions outside the stream deliver nothing; only the rest is read.
    const int lo = std::max(first, 0);
    const int hi = std::min(first + count, frameCount_);
    if (lo >= hi) return;
    const int held = static_cast<int>(entries_.size());
    // Before the first load held is 0, so any window loads. With 130 frames, window 100 to 120
    // loads min(max(20, 64), 30) = 30 frames.
    if (lo < start_ || hi > start_ + held)
        load(lo, std::min(std::max(hi - lo, kRunLength), frameCount_ - lo));
    for (int p = lo; p < hi; ++p) {
        const cv::Mat& grey = entries_[static_cast<std::size_t>(p - start_)].grey;
        // t counts from the unclamped first: with first = -2, frame 0 arrives as t = 2.
        if (!grey.empty()) visit(grey, p - first);
    }
}

cv::Mat GreyFrameCache::kept(int position) const {
    if (position < start_ || position >= start_ + static_cast<int>(entries_.size())) return {};
    return entries_[static_cast<std::size_t>(position - start_)].kept;
}

}  // namespace shots
