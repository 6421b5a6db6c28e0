// The frame loop's pair records, cut candidates and their re-check, on
// hand-made features: 'A', 'B', 'C' are frames with unrelated colours and
// descriptors, '.' a frame that fails to decode.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "shots/frame_loop.hpp"

namespace {

struct LoopCase {
    const char* frames;
    std::vector<int> suppressed;
    std::string lowPairs;  // per pair: '1' similar, '0' dissimilar, 'z' all zeros
};

class FrameLoopTest : public ::testing::Test {
protected:
    std::unique_ptr<device::ComputeDevice> dev = device::createCpuDevice();
    std::unique_ptr<device::HammingMatcher> matcher = dev->createMatcher();
    std::map<char, shots::FrameFeatures> looks;

    const shots::FrameFeatures& look(char c) {
        auto it = looks.find(c);
        if (it != looks.end()) return it->second;
        shots::FrameFeatures f;
        f.histogram = cv::Mat::zeros(50, 60, CV_32F);
        f.histogram.at<float>(c % 50, (c * 7) % 60) = 1.0f;  // one distinct bin per look
        cv::Mat d(60, 32, CV_8U);
        cv::RNG(static_cast<unsigned>(c)).fill(d, cv::RNG::UNIFORM, 0, 256);
        f.orb.keypointCount = d.rows;
        f.orb.descriptors = dev->upload(d);
        return looks.emplace(c, f).first->second;
    }

    shots::FrameLoop run(const char* frames) {
        shots::FrameLoop loop(*matcher);
        for (const char* p = frames; *p; ++p) loop.addFrame(*p == '.' ? nullptr : &look(*p));
        return loop;
    }
};

std::string classify(const std::vector<shots::FrameSimilarity>& pairs) {
    std::string s;
    for (const auto& r : pairs) {
        const bool zero = r.histCorrelation == 0 && r.histOverlap == 0 && r.matchRatioPrev == 0 &&
                          r.matchRatioCur == 0 && r.combined == 0;
        s += zero ? 'z' : (r.combined > 0.5f ? '1' : '0');
    }
    return s;
}

TEST_F(FrameLoopTest, CandidatesAndReChecks) {
    const LoopCase cases[] = {
        // A drop at pair 1 whose far side still matches frame 1: step 2 enters.
        {"AABA", {2}, "100"},
        // A drop that holds: nothing suppressed, the flag is cleared.
        {"AABB", {}, "101"},
        // Two drops in a row: the second pair is the re-check, not a candidate.
        {"AABCC", {}, "1001"},
        // After a re-check the next drop is a candidate again.
        {"AABAABA", {2, 5}, "100100"},
        // Frame 2 fails: pair 1 is zeros, frame 3 is compared with frame 0.
        {"AA.A", {}, "1z1"},
        {"AB.B", {}, "0z0"},
        // Frame 1 fails: frame 2 has nothing to compare with.
        {"A.AA", {}, "zz1"},
        // A pending candidate survives an undecodable frame.
        {"AAB.A", {3}, "10z1"},
        // Nothing decodes but the last frame.
        {"...A", {}, "zzz"},
    };
    for (const LoopCase& c : cases) {
        shots::FrameLoop loop = run(c.frames);
        EXPECT_EQ(loop.suppressedCuts(), c.suppressed) << c.frames;
        EXPECT_EQ(classify(loop.pairs()), c.lowPairs) << c.frames;
        EXPECT_EQ(loop.framesSeen(), static_cast<long long>(std::string(c.frames).size()));
    }
}

TEST_F(FrameLoopTest, IdenticalFramesGiveExactlyOne) {
    shots::FrameLoop loop = run("AA");
    ASSERT_EQ(loop.pairs().size(), 1u);
    const shots::FrameSimilarity& r = loop.pairs()[0];
    EXPECT_EQ(r.histCorrelation, 1.0f);
    EXPECT_EQ(r.matchRatioPrev, 1.0f);
    EXPECT_EQ(r.matchRatioCur, 1.0f);
    EXPECT_EQ(r.combined, 1.0f);
}

}  // namespace
