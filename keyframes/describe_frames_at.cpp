// Fetches frames by position in one forward pass: frames between wanted ones
// are only grabbed, wanted ones are retrieved and described.
#include "keyframes/describe_keyframes.hpp"

namespace keyframes {
namespace {

// Leaves `source` just past the frame at `position` and returns that frame,
// or an empty Mat when it was not delivered. Moves forward by grabbing when
// the position lies ahead, and seeks only to go back or when a grab on the
// way fails: a failed grab may be the end of the video or one bad frame, and
// a direct seek then gives the same answer as fetching that position alone.
cv::Mat fetchFrame(video::FrameSource& source, long long position, const FrameVisitor& onFrame,
                   const std::set<long long>& alsoVisit) {
    if (position < source.position()) source.seek(position);
    cv::Mat passed;
    while (source.position() < position) {
        const long long at = source.position();
        if (!source.grab()) {
            source.seek(position);
            break;
        }
        if (onFrame && alsoVisit.count(at) != 0 && source.retrieve(passed)) onFrame(at, passed);
    }
    cv::Mat frame;
    if (!source.grab() || !source.retrieve(frame)) frame.release();
    return frame;
}

}  // namespace

std::vector<KeyframeHsv> describeFramesAt(video::FrameSource& source,
                                          const std::vector<long long>& positions,
                                          const FrameVisitor& onFrame,
                                          const std::set<long long>& alsoVisit) {
    std::vector<KeyframeHsv> entries(positions.size(), KeyframeHsv{});
    // The last position fetched and its entry, so that a position asked for
    // twice in a row costs neither a seek nor a second conversion.
    long long lastPosition = -1;
    KeyframeHsv lastEntry{};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const long long position = positions[i];
        if (position < 0) continue;  // no such frame: stays all zero
        if (position != lastPosition) {
            const cv::Mat frame = fetchFrame(source, position, onFrame, alsoVisit);
            lastEntry = frame.empty() ? KeyframeHsv{} : describeKeyframe(frame);
            if (onFrame && !frame.empty()) onFrame(position, frame);
            lastPosition = position;
        }
        entries[i] = lastEntry;
    }
    return entries;
}

}  // namespace keyframes
