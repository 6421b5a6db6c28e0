// Matching conventions of the compute layer's Hamming matcher.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "device/compute_device.hpp"

namespace {

// One row per descriptor, 32 bytes wide. The upper bound 256 is exclusive, so bytes run from 0 to
// 255, and a fixed seed gives the same rows on every run.
cv::Mat randomDescriptors(int rows, unsigned seed) {
    cv::Mat d(rows, 32, CV_8U);
    cv::RNG rng(seed);
    rng.fill(d, cv::RNG::UNIFORM, 0, 256);
    return d;
}

// The order of the members matters: dev is initialised first because matcher is made from it, and
// destruction in reverse order releases the matcher before its device.
struct Matching : ::testing::Test {
    std::unique_ptr<device::ComputeDevice> dev = device::createCpuDevice();
    std::unique_ptr<device::HammingMatcher> matcher = dev->createMatcher();
};

// Matching a set against itself gives each row a partner at distance 0, namely itself. The train
// index is not checked here, since the tie rule has its own test below.
TEST_F(Matching, IdenticalSetsGiveTwoEntryListsWithNearestAtZero) {
    const auto set = dev->upload(randomDescriptors(20, 1));
    const device::MatchLists lists = matcher->knnMatch2(set.get(), set.get());
    ASSERT_EQ(lists.size(), 20u);
    for (std::size_t q = 0; q < lists.size(); ++q) {
        ASSERT_EQ(lists[q].size(), 2u);
        EXPECT_EQ(lists[q][0].distance, 0.0f);
        EXPECT_EQ(lists[q][0].queryIdx, static_cast<int>(q));
        EXPECT_LE(lists[q][0].distance, lists[q][1].distance);
    }
}

// With one train row there is no second neighbour, and the list is shortened rather than padded.
// Callers must therefore check a list's size before they read entry 1.
TEST_F(Matching, SingleTrainDescriptorGivesSingleEntryLists) {
    const auto query = dev->upload(randomDescriptors(7, 2));
    const auto train = dev->upload(randomDescriptors(1, 3));
    const device::MatchLists lists = matcher->knnMatch2(query.get(), train.get());
    ASSERT_EQ(lists.size(), 7u);
    for (const auto& l : lists) EXPECT_EQ(l.size(), 1u);
}

// An empty side yields an empty outer list, not one empty list per query: five queries against
// nothing give size 0, not 5. A null query set counts as empty too.
TEST_F(Matching, EmptySideGivesNoLists) {
    const auto some = dev->upload(randomDescriptors(5, 4));
    const auto none = dev->upload(cv::Mat());
    EXPECT_TRUE(matcher->knnMatch2(none.get(), some.get()).empty());
    EXPECT_TRUE(matcher->knnMatch2(some.get(), none.get()).empty());
    EXPECT_TRUE(matcher->knnMatch2(nullptr, some.get()).empty());
}

// The matcher against the plainest search there is, and its distances
// against OpenCV's brute-force matcher: random sets, sets so alike that
// distances tie everywhere (the lower train row first), a single train row
// and descriptor widths other than ORB's 32 bytes.
TEST_F(Matching, AgreesWithAPlainSearchIncludingTies) {
    struct Case {
        const char* name;
        // Few levels force ties. With 2 levels each byte is 0 or 1 and adds at most one differing
        // bit, so 32-byte rows have only the distances 0 to 32, which 350 train rows must share.
        // With 1 level every byte is 0 and the expected neighbours are rows 0 and 1.
        int queries, trains, bytes, levels;  // bytes drawn from 0 ... levels - 1
    };
    const Case cases[] = {
        {"ORB-sized, random", 400, 400, 32, 256},
        {"ORB-sized, ties", 300, 350, 32, 2},
        {"all rows equal", 20, 30, 32, 1},
        {"one train row", 9, 1, 32, 256},
        {"61 bytes", 50, 70, 61, 256},
        {"5 bytes, ties", 40, 40, 5, 2},
        {"8 bytes", 33, 17, 8, 256},
    };
    // Advanced twice per case, so queries and trains come from different seeds and no case reuses
    // another's data.
    unsigned seed = 11;
    for (const Case& c : cases) {
        cv::Mat q(c.queries, c.bytes, CV_8U), t(c.trains, c.bytes, CV_8U);
        cv::RNG(seed++).fill(q, cv::RNG::UNIFORM, 0, c.levels);
        cv::RNG(seed++).fill(t, cv::RNG::UNIFORM, 0, c.levels);
        // The uploaded matrices are temporaries that live until the end of this statement, so the
        // raw pointers stay valid for the whole call but not beyond it.
        const device::MatchLists lists = matcher->knnMatch2(dev->upload(q).get(), dev->upload(t).get());
        std::vector<std::vector<cv::DMatch>> theirs;
        // Only the distances are compared with OpenCV's result; the expected row indices come from
        // the search below, which fixes the order among ties.
        cv::BFMatcher(cv::NORM_HAMMING).knnMatch(q, t, theirs, 2);
        ASSERT_EQ(lists.size(), static_cast<std::size_t>(c.queries)) << c.name;
        for (int i = 0; i < c.queries; ++i) {
            // Each distance in turn; strictly nearer replaces, so the lower
            // of equal rows stays.
            int best = -1, second = -1, bestD = 0, secondD = 0;
            // Train distances 5, 3, 3, 4 show the rule: row 0 leads, row 1 takes over and pushes
            // row 0 to second, row 2 ties with row 1 and so only replaces the second, and row 3
            // changes nothing. The result is rows 1 and 2.
            for (int j = 0; j < c.trains; ++j) {
                const int d = static_cast<int>(cv::norm(q.row(i), t.row(j), cv::NORM_HAMMING));
                // The test for -1 lets the first row in whatever its distance, so the starting
                // value 0 of bestD is never compared. That row also leaves second at -1, which
                // marks a lone train row later on.
                if (best < 0 || d < bestD) {
                    second = best;
                    secondD = bestD;
                    best = j;
                    bestD = d;
                } else if (second < 0 || d < secondD) {
                    second = j;
                    secondD = d;
                }
            }
            const std::vector<cv::DMatch>& l = lists[static_cast<std::size_t>(i)];
            ASSERT_EQ(l.size(), second < 0 ? 1u : 2u) << c.name << " query " << i;
            EXPECT_EQ(l[0].queryIdx, i) << c.name;
            EXPECT_EQ(l[0].trainIdx, best) << c.name << " query " << i;
            // Exact comparison of floats works because Hamming distances are small whole numbers,
            // which a float holds without rounding.
            EXPECT_EQ(l[0].distance, static_cast<float>(bestD)) << c.name << " query " << i;
            EXPECT_EQ(l[0].distance, theirs[static_cast<std::size_t>(i)][0].distance) << c.name;
            // Entry 1 exists in neither result when there is a single train row, so the checks
            // below must not run.
            if (second < 0) continue;
            EXPECT_EQ(l[1].queryIdx, i) << c.name;
            EXPECT_EQ(l[1].trainIdx, second) << c.name << " query " << i;
            EXPECT_EQ(l[1].distance, static_cast<float>(secondD)) << c.name << " query " << i;
            EXPECT_EQ(l[1].distance, theirs[static_cast<std::size_t>(i)][1].distance) << c.name;
        }
    }
}

TEST(DeviceSelection, CpuIsAlwaysThereCudaIsNotBuilt) {
    EXPECT_EQ(device::usableDeviceCount(device::DeviceKind::Cpu), 1);
    EXPECT_EQ(device::usableDeviceCount(device::DeviceKind::Auto), 1);
    EXPECT_EQ(device::usableDeviceCount(device::DeviceKind::Cuda), 0);
    // A kind that cannot be used gives a null device, in step with its count of 0.
    EXPECT_EQ(device::createDevice(device::DeviceKind::Cuda), nullptr);
    ASSERT_NE(device::createDevice(device::DeviceKind::Auto), nullptr);
    device::DeviceKind kind{};
    EXPECT_TRUE(device::parseDeviceKind("cpu", kind));
    EXPECT_EQ(kind, device::DeviceKind::Cpu);
    EXPECT_FALSE(device::parseDeviceKind("gpu", kind));
}

// Noise offers plenty of corners, and 400 is the ceiling expected of the default parameters. The
// two matrices are laid out differently: descriptors hold one keypoint per row, keypoints one per
// column.
TEST(Orb, TexturedImageGivesOneDescriptorRowPerKeypoint) {
    auto dev = device::createCpuDevice();
    auto orb = dev->createOrb(device::OrbParams{});
    cv::Mat grey(240, 320, CV_8U);
    cv::RNG(5).fill(grey, cv::RNG::UNIFORM, 0, 256);
    const device::OrbFeatures f = orb->detect(*dev->upload(grey));
    EXPECT_GT(f.keypointCount, 0);
    EXPECT_LE(f.keypointCount, 400);
    ASSERT_TRUE(f.descriptors);
    EXPECT_EQ(f.descriptors->rows(), f.keypointCount);
    EXPECT_EQ(f.keypoints->cols(), f.keypointCount);
    // A uniform picture has no corners. Only the count is checked, so nothing is promised here
    // about the matrices that come with a count of 0.
    const device::OrbFeatures flat = orb->detect(*dev->upload(cv::Mat(240, 320, CV_8U, cv::Scalar(90))));
    EXPECT_EQ(flat.keypointCount, 0);
}

// Frames too narrow or too low for ORB's border hold no keypoint; the
// detector says so instead of failing inside OpenCV's pyramid (one pixel
// wide or high), and where OpenCV's ORB does run it agrees.
TEST(Orb, ImagesSmallerThanTheBorderHaveNoKeypoint) {
    auto dev = device::createCpuDevice();
    auto orb = dev->createOrb(device::OrbParams{});
    const cv::Size sizes[] = {{1, 200}, {200, 1}, {1, 1}, {2, 200}, {62, 200}, {200, 62},
                              {63, 200}, {200, 63}, {4000, 100}};
    for (const cv::Size size : sizes) {
        cv::Mat grey(size, CV_8U);
        cv::RNG(7).fill(grey, cv::RNG::UNIFORM, 0, 256);
        device::OrbFeatures f;
        ASSERT_NO_THROW(f = orb->detect(*dev->upload(grey))) << size;
        // A border of 31 pixels on both sides uses up 62, so a side of 62 leaves no pixel to test
        // and a side of 63 leaves one line. The 63 sizes are therefore held only to OpenCV's own
        // count.
        if (size.width <= 62 || size.height <= 62) {
            EXPECT_EQ(f.keypointCount, 0) << size;
        }
        if (size.width > 1 && size.height > 1) {
            std::vector<cv::KeyPoint> keypoints;
            cv::Mat descriptors;
            // These arguments have to describe the same detector as a default OrbParams; changing
            // one without the other can make the counts differ.
            cv::ORB::create(400, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31)
                ->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
            EXPECT_EQ(f.keypointCount, static_cast<int>(keypoints.size())) << size;
        }
    }
}

}  // namespace
