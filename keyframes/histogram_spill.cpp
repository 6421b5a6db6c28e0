#include "keyframes/histogram_spill.hpp"

#include "keyframes/describe_keyframes.hpp"

namespace keyframes {

void HistogramSpill::store(long long index, const cv::Mat& bgr) {
    if (!file_.isOpen() || index < 0) return;
    const KeyframeHsv entry = describeKeyframe(bgr);
    // Disk full or the like: the lookups must not trust the file then.
    if (!file_.writeAt(index * static_cast<long long>(sizeof entry), entry.data(), sizeof entry))
        failed_ = true;
}

std::vector<KeyframeHsv> HistogramSpill::lookup(const std::vector<long long>& positions) const {
    std::vector<KeyframeHsv> entries(positions.size(), KeyframeHsv{});
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] < 0) continue;
        // A frame never stored (not delivered, or past the end) stays zero.
        if (!file_.readAt(positions[i] * static_cast<long long>(sizeof(KeyframeHsv)),
                          entries[i].data(), sizeof(KeyframeHsv)))
            entries[i] = KeyframeHsv{};
    }
    return entries;
}

}  // namespace keyframes
