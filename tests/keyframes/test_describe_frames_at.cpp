/*
 * Checks on frames held in memory that describeFramesAt gives one entry per requested position, in
 * request order, with a zero entry where there is no frame to describe. Each decodable frame fills
 * its own hue bin, so entries read back as frame numbers. Some cases also limit how the frames are
 * reached: the source's seek counter must stay at zero.
 */
#include <gtest/gtest.h>

#include "keyframes/describe_keyframes.hpp"
#include "hue_frames.hpp"
#include "support/fixtures.hpp"

namespace {

using hue_frames::kZeroEntry;

constexpr int kFrames = 12;
constexpr double kFps = 25.0;

struct PositionsCase {
    const char* name;
    std::set<int> undecodable;
    std::vector<long long> positions;
    std::vector<int> expected;  // hue bin = frame index, kZeroEntry for no frame
    bool withoutSeeking;
};

const PositionsCase kCases[] = {
    {"ascending, one repeated", {}, {0, 3, 3, 7, 11}, {0, 3, 3, 7, 11}, true},
    {"negative position", {}, {-1, 2}, {kZeroEntry, 2}, true},
    {"at and past the end", {}, {10, kFrames, 40}, {10, kZeroEntry, kZeroEntry}, false},
    {"out of order seeks back", {}, {7, 2, 2, 9, 0}, {7, 2, 2, 9, 0}, false},
    {"past the end, then earlier", {}, {30, 5}, {kZeroEntry, 5}, false},
    {"wanted frame undecodable", {4}, {3, 4, 5}, {3, kZeroEntry, 5}, true},
    {"undecodable frame skipped over", {4}, {2, 6}, {2, 6}, false},
    {"undecodable frame repeated", {4}, {4, 4, 5}, {kZeroEntry, kZeroEntry, 5}, true},
    {"nothing wanted", {}, {}, {}, true},
};

TEST(DescribeFramesAt, DescribesTheFrameAtEachPosition) {
    for (const PositionsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        fixtures::MemoryFrameSource source(hue_frames::hueFrames(kFrames, c.undecodable), kFps);
        const auto entries = keyframes::describeFramesAt(source, c.positions);
        EXPECT_EQ(hue_frames::hueBinsOf(entries), c.expected);
        // A false flag makes no claim about seeks. {3, 4, 5} with frame 4 undecodable must still
        // be read straight through.
        if (c.withoutSeeking) {
            EXPECT_EQ(source.seekCount(), 0);
        }
    }
}

TEST(DescribeFramesAt, StartsFromWhereverTheSourceIs) {
    // A source already read to its end still delivers earlier frames.
    fixtures::MemoryFrameSource source(hue_frames::hueFrames(kFrames), kFps);
    cv::Mat frame;
    while (source.read(frame)) {
    }
    // Both positions lie behind the exhausted source, so the call has to go back by itself.
    const auto entries = keyframes::describeFramesAt(source, {1, 8});
    EXPECT_EQ(hue_frames::hueBinsOf(entries), (std::vector<int>{1, 8}));
}

}  // namespace
