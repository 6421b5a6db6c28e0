// The keyframe stage: reads the keyframe numbers back from the shot list and
// describes those frames of the video.
#include "keyframes/describe_keyframes.hpp"

#include <cmath>
#include <fstream>

#include "common/base_name.hpp"
#include "common/output_names.hpp"

namespace keyframes {
namespace {

// Each shot list line holds five numbers: first, last, key1, key2, key3.
constexpr int kNumbersPerShot = 5;
constexpr int kFirstKeyframeOrdinal = 3;  // key1 is the third number of a line
// Entries the scene stage reads after the last shot's, for its end record.
constexpr int kEndRecordEntries = 3;

// A keyframe number read back as a float, truncated toward zero, is the
// 0-based position of the frame to describe. Numbers no video can reach are
// kept out of integer range: below zero they name no frame, above the largest
// position they lie past any end.
long long keyframePosition(float number) {
    const double truncated = std::trunc(static_cast<double>(number));
    if (std::isnan(truncated) || truncated < 0.0) return -1;
    constexpr double kLargest = 9.0e18;  // below the largest long long
    if (truncated >= kLargest) return static_cast<long long>(kLargest);
    return static_cast<long long>(truncated);
}

// The keyframe positions of the shot list, in file order: the third, fourth
// and fifth of every five numbers. Reading stops at the first token that does
// not read as a number, or at the end of the file; a missing file gives none.
std::vector<long long> readKeyframePositions(const std::string& shotListPath) {
    std::vector<long long> positions;
    std::ifstream in(shotListPath);
    float number = 0.0f;
    for (int ordinal = 0; in >> number;) {
        ordinal = ordinal % kNumbersPerShot + 1;
        if (ordinal >= kFirstKeyframeOrdinal) positions.push_back(keyframePosition(number));
    }
    return positions;
}

// The histograms at these positions, and the end record's entries.
KeyframeHistograms histogramsAt(const std::vector<long long>& positions, const HistogramLookup& lookup) {
    KeyframeHistograms histograms = lookup(positions);
    histograms.resize(positions.size());
    histograms.insert(histograms.end(), kEndRecordEntries, KeyframeHsv{});
    return histograms;
}

}  // namespace

KeyframeHistograms describeKeyframesOf(const std::vector<int>& keyframeNumbers,
                                       const HistogramLookup& lookup) {
    std::vector<long long> positions;
    positions.reserve(keyframeNumbers.size());
    for (const int number : keyframeNumbers)
        positions.push_back(keyframePosition(static_cast<float>(number)));
    return histogramsAt(positions, lookup);
}

KeyframeHistograms describeKeyframesFrom(const std::string& shotListPath, const HistogramLookup& lookup) {
    return histogramsAt(readKeyframePositions(shotListPath), lookup);
}

KeyframeHistograms describeKeyframes(const std::string& videoPath, video::FrameSource* source) {
    return describeKeyframesFrom(
        shotscene::outputPath(shotscene::videoBaseName(videoPath), shotscene::Output::ShotList),
        [source](const std::vector<long long>& positions) {
            return source != nullptr ? describeFramesAt(*source, positions)
                                     : KeyframeHistograms(positions.size(), KeyframeHsv{});
        });
}

}  // namespace keyframes
