/*
 * Checks how the numbers in a shot list become a table of keyframe histograms. Most tests write
 * clip_shots.txt beside the path of a clip, then pass that path and a frame source to
 * describeKeyframes; the list must exist before the call, or only the end entries come back. In
 * the table-driven cases frame i fills hue bin i, so the bins read back from the table name the
 * frames that were picked. Two further tests compare positions held in memory with those read from
 * a file, and a real video's table with frames sought one by one.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "keyframes/describe_keyframes.hpp"
#include "hue_frames.hpp"
#include "support/fixtures.hpp"

namespace {

using hue_frames::kZeroEntry;
using keyframes::KeyframeHistograms;
using keyframes::KeyframeHsv;

// Must not exceed the number of hue bins, because each frame needs a bin of its own.
constexpr int kFrames = 30;
// Lies inside the clip, so its zero entry comes from the failed decode and not from a position
// past the end.
constexpr int kUndecodableFrame = 25;
constexpr double kFps = 25.0;
constexpr std::size_t kEndEntries = 3;

// The entries before the three end entries, as hue bins; checks that the end
// entries are there and all zero.
std::vector<int> keyframeBins(const KeyframeHistograms& table) {
    EXPECT_GE(table.size(), kEndEntries);
    // The check above does not stop the function, and without this return the unsigned subtraction
    // below would wrap round for a table shorter than three.
    if (table.size() < kEndEntries) return {};
    for (std::size_t i = table.size() - kEndEntries; i < table.size(); ++i)
        EXPECT_EQ(hue_frames::hueBinOf(table[i]), kZeroEntry) << "end entry " << i;
    return hue_frames::hueBinsOf({table.begin(), table.end() - kEndEntries});
}

struct ShotListCase {
    const char* name;
    const char* text;
    // The first two numbers of each line leave no trace here; only the third to fifth name
    // keyframes.
    std::vector<int> expected;  // hue bin = frame index, kZeroEntry for no frame
};

// Numbers are taken one after another, whatever the line breaks. Reading ends at the first thing
// that is not a number, yet keeps what came before: 12 survives in front of x. A keyframe without
// a frame, such as 45 of 30, keeps its place as a zero entry, so later entries do not shift.
const ShotListCase kCases[] = {
    {"two shots", "1 10 2 5 9\n11 20 12 15 19\n", {2, 5, 9, 12, 15, 19}},
    {"blanks, tabs and line breaks", "1\t10\n2 5   9\n\n11 20 12\n15\t19", {2, 5, 9, 12, 15, 19}},
    {"decimals truncated", "1 10 2.9 5.0 9.99\n", {2, 5, 9}},
    {"keyframe past the end", "1 10 2 5 9\n11 60 12 45 29\n", {2, 5, 9, 12, kZeroEntry, 29}},
    {"keyframe not decoded", "1 30 24 25 26\n", {24, kZeroEntry, 26}},
    {"stops at a non-number", "1 10 2 5 9\n11 20 12 x 19\n", {2, 5, 9, 12}},
    {"incomplete last line", "1 10 2 5 9\n11 20 12", {2, 5, 9, 12}},
    {"empty", "", {}},
};

TEST(DescribeKeyframes, TakesThreeKeyframesFromEveryShotListLine) {
    for (const ShotListCase& c : kCases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::writeFile(dir.file("clip_shots.txt"), c.text));
        fixtures::MemoryFrameSource source(hue_frames::hueFrames(kFrames, {kUndecodableFrame}),
                                           kFps);
        // No clip.avi is written: the path serves to find the shot list, while the pictures come
        // from the source.
        const KeyframeHistograms table =
            keyframes::describeKeyframes(dir.file("clip.avi"), &source);
        EXPECT_EQ(keyframeBins(table), c.expected);
    }
}

// The keyframe numbers in memory are the positions their shot list reads
// back as: through a float, so that past 2^24 a number may name the
// position beside it, as the file's would.
TEST(DescribeKeyframes, NumbersInMemoryAreLookedUpAsTheShotListReadsBack) {
    // Past 2^24 a float holds only even numbers, so 16777217 becomes 16777216 and 16777219 becomes
    // 16777220. Past 2^25 the step is 4, and 33554435 becomes 33554436. The largest int rounds up
    // to 2147483648, which needs the wider position type.
    const std::vector<int> numbers = {2, 5, 9, 16777217, 16777219, 33554435, 2147483647};
    std::ostringstream lines;
    lines << "1 10";
    // Every third number closes a line and opens the next with its two shot bounds. Seven numbers
    // leave the last line incomplete, with one keyframe.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        lines << ' ' << numbers[i] << (i % 3 == 2 ? "\n1 10" : "");
    lines << '\n';
    const std::string text = lines.str();
    fixtures::TempDir dir;
    const std::string path = dir.file("clip_shots.txt");
    ASSERT_TRUE(fixtures::writeFile(path, text));
    std::vector<long long> fromFile, fromMemory;
    // Takes the place of the step that describes frames: it records the positions asked for and
    // returns one blank entry for each, so no video is needed. The vector is captured by reference
    // and must outlive the call.
    const auto asked = [](std::vector<long long>& into) {
        return [&into](const std::vector<long long>& positions) {
            into = positions;
            return KeyframeHistograms(positions.size());
        };
    };
    const KeyframeHistograms read = keyframes::describeKeyframesFrom(path, asked(fromFile));
    const KeyframeHistograms held = keyframes::describeKeyframesOf(numbers, asked(fromMemory));
    EXPECT_EQ(fromMemory, fromFile) << text;
    EXPECT_EQ(fromMemory.size(), numbers.size());
    EXPECT_EQ(held.size(), read.size());
}

// The source has frames to give, so the empty result comes from the missing list alone, which is
// not treated as an error.
TEST(DescribeKeyframes, MissingShotListGivesOnlyEndEntries) {
    fixtures::TempDir dir;
    fixtures::MemoryFrameSource source(hue_frames::hueFrames(kFrames), kFps);
    EXPECT_EQ(keyframeBins(keyframes::describeKeyframes(dir.file("clip.avi"), &source)),
              std::vector<int>{});
}

// Without a source the three keyframes still get their entries, all zero.
TEST(DescribeKeyframes, NoVideoGivesZeroEntries) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::writeFile(dir.file("clip_shots.txt"), "1 10 2 5 9\n"));
    EXPECT_EQ(keyframeBins(keyframes::describeKeyframes(dir.file("clip.avi"), nullptr)),
              (std::vector<int>{kZeroEntry, kZeroEntry, kZeroEntry}));
}

TEST(DescribeKeyframes, MatchesSeekingEachKeyframeOnAVideoFile) {
    fixtures::TempDir dir;
    fixtures::ClipLayout clip;
    clip.shots = {{20, 1}, {20, 2}};
    constexpr long long kVideoFrames = 40;
    const std::string videoPath = dir.file("clip.avi");
    ASSERT_TRUE(fixtures::writeVideo(videoPath, fixtures::renderClip(clip), clip.fps));
    // The second shot's last keyframe lies past the end; the third line's
    // negative one names no frame (the reader itself would deliver frame 0).
    ASSERT_TRUE(fixtures::writeFile(dir.file("clip_shots.txt"), "1 20 0 5 19\n21 40 20 39 45\n41 41 40 -1 40\n"));
    // The positions repeat and run backwards, so the table must follow the order of the list. With
    // 40 frames the last index is 39, and 40 is already past the end.
    const std::vector<long long> keyframes = {0, 5, 19, 20, 39, 45, 40, -1, 40};

    auto source = video::openVideo(videoPath);
    ASSERT_NE(source, nullptr);
    const KeyframeHistograms table = keyframes::describeKeyframes(videoPath, source.get());
    ASSERT_EQ(table.size(), keyframes.size() + kEndEntries);

    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        const long long p = keyframes[i];
        SCOPED_TRACE("keyframe " + std::to_string(p));
        KeyframeHsv expected{};
        if (p >= 0 && p < kVideoFrames) {
            // A fresh reader for each keyframe keeps earlier seeks and reads from influencing the
            // expected picture.
            auto alone = video::openVideo(videoPath);
            ASSERT_NE(alone, nullptr);
            alone->seek(p);
            cv::Mat frame;
            ASSERT_TRUE(alone->read(frame));
            expected = keyframes::describeKeyframe(frame);
        }
        EXPECT_EQ(table[i], expected);
    }
}

}  // namespace
