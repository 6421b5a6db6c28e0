// The OpenCL backend measured against the CPU backend, on the machine's
// OpenCL device (OpenCL on the CPU where pocl-opencl-icd is installed).
// Skipped where there is none.
//
// What the two backends share exactly: colour conversion, the matcher's
// lists, and so the histogram measures of frames that are not scaled. What
// they do not: OpenCV's OpenCL bilinear resize rounds differently from its
// CPU one (a level at most), and its OpenCL ORB scores corners and angles
// in a different floating-point order, which now and then keeps another
// corner or flips a descriptor bit. The shot lists of clips whose cuts and
// transitions stand well clear of the thresholds agree.
#include <sstream>

#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"
#include "shots/frame_features.hpp"
#include "shots/segment_shots.hpp"
#include "support/fixtures.hpp"

namespace {

using device::DeviceKind;

constexpr const char* kNoOpenCl =
    "no OpenCL device on this machine (pocl-opencl-icd provides one on the CPU)";

struct OpenClBackend : ::testing::Test {
    void SetUp() override {
        if (device::usableDeviceCount(DeviceKind::OpenCL) == 0) GTEST_SKIP() << kNoOpenCl;
        gpu = device::createDevice(DeviceKind::OpenCL);
        ASSERT_NE(gpu, nullptr);
        ASSERT_EQ(gpu->name(), "opencl");
    }

    // The same host matrix through a backend's operation and back.
    template <typename Op>
    std::pair<cv::Mat, cv::Mat> onBoth(const cv::Mat& host, Op op) {
        return {cpu->download(*op(*cpu, *cpu->upload(host))),
                gpu->download(*op(*gpu, *gpu->upload(host)))};
    }

    std::unique_ptr<device::ComputeDevice> cpu = device::createCpuDevice();
    std::unique_ptr<device::ComputeDevice> gpu;
};

cv::Mat noise(cv::Size size, int type, unsigned seed) {
    cv::Mat m(size, type);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    double most = 0.0;
    cv::minMaxLoc(d.reshape(1), nullptr, &most);
    return most;
}

// Textured pictures and plain noise, at an even and at an odd size.
std::vector<cv::Mat> sampleFrames() {
    return {fixtures::patternFrame(0, 0, {320, 240}), fixtures::patternFrame(3, 17, {601, 338}),
            noise({97, 61}, CV_8UC3, 7)};
}

TEST_F(OpenClBackend, ColourConversionsArePixelExact) {
    for (const int code : {cv::COLOR_BGR2HSV, cv::COLOR_RGB2GRAY}) {
        for (const cv::Mat& frame : sampleFrames()) {
            const auto [onCpu, onGpu] = onBoth(frame, [code](device::ComputeDevice& d,
                                                             const device::DeviceMat& m) {
                return d.convertColor(m, code);
            });
            ASSERT_EQ(onCpu.size(), onGpu.size());
            ASSERT_EQ(onCpu.type(), onGpu.type());
            EXPECT_EQ(cv::norm(onCpu, onGpu, cv::NORM_INF), 0.0) << "code " << code << " "
                                                                  << frame.size();
        }
    }
}

// The frame loop's scaling: to 512 pixels wide from just over 600 and from
// the common widths.
TEST_F(OpenClBackend, ResizeDiffersByAtMostOneLevel) {
    for (const cv::Size size : {cv::Size(601, 338), cv::Size(640, 360), cv::Size(1280, 720),
                                cv::Size(1920, 1080)}) {
        const shots::FrameScale scale = shots::frameScaleFor(size.width);
        ASSERT_TRUE(scale.resize);
        const cv::Mat frame = fixtures::patternFrame(2, 5, size);
        const auto [onCpu, onGpu] = onBoth(frame, [&](device::ComputeDevice& d,
                                                      const device::DeviceMat& m) {
            return d.resize(m, scale.fx, scale.fy);
        });
        ASSERT_EQ(onCpu.size(), onGpu.size()) << size;
        EXPECT_EQ(onCpu.cols, 512);
        EXPECT_LE(maxDifference(onCpu, onGpu), 1.0) << size;
    }
}

struct MatchCase {
    int queryRows;
    int trainRows;
    bool trainRepeatsQuery;  // train = query twice over: every distance tied
    const char* name;
};

TEST_F(OpenClBackend, MatcherGivesTheCpuListsExactly) {
    const MatchCase cases[] = {
        {1, 1, false, "one against one"},
        {7, 1, false, "single train descriptor"},
        {20, 20, false, "unrelated sets"},
        {33, 57, false, "uneven sets"},
        {400, 400, false, "full frames"},
        {25, 50, true, "ties"},
    };
    auto cpuMatcher = cpu->createMatcher();
    auto gpuMatcher = gpu->createMatcher();
    for (const MatchCase& c : cases) {
        const cv::Mat query = noise({32, c.queryRows}, CV_8UC1, 11);
        cv::Mat train;
        if (c.trainRepeatsQuery) cv::vconcat(query, query, train);
        else train = noise({32, c.trainRows}, CV_8UC1, 12);
        const device::MatchLists expected =
            cpuMatcher->knnMatch2(cpu->upload(query).get(), cpu->upload(train).get());
        const device::MatchLists actual =
            gpuMatcher->knnMatch2(gpu->upload(query).get(), gpu->upload(train).get());
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        for (std::size_t q = 0; q < expected.size(); ++q) {
            ASSERT_EQ(actual[q].size(), expected[q].size()) << c.name << " query " << q;
            for (std::size_t k = 0; k < expected[q].size(); ++k) {
                EXPECT_EQ(actual[q][k].queryIdx, expected[q][k].queryIdx) << c.name;
                EXPECT_EQ(actual[q][k].trainIdx, expected[q][k].trainIdx) << c.name;
                EXPECT_EQ(actual[q][k].distance, expected[q][k].distance) << c.name;
            }
        }
    }
    const auto some = gpu->upload(noise({32, 5}, CV_8UC1, 4));
    const auto none = gpu->upload(cv::Mat());
    EXPECT_TRUE(gpuMatcher->knnMatch2(none.get(), some.get()).empty());
    EXPECT_TRUE(gpuMatcher->knnMatch2(some.get(), none.get()).empty());
    EXPECT_TRUE(gpuMatcher->knnMatch2(nullptr, some.get()).empty());
}

// ORB on the two backends from the same grey picture: nearly the same
// corners, and descriptors that the ratio test pairs with each other.
TEST_F(OpenClBackend, OrbFindsWhatTheCpuFinds) {
    auto cpuOrb = cpu->createOrb(device::OrbParams{});
    auto gpuOrb = gpu->createOrb(device::OrbParams{});
    auto matcher = cpu->createMatcher();
    for (int pattern = 0; pattern < 5; ++pattern) {
        cv::Mat grey;
        cv::cvtColor(fixtures::patternFrame(pattern, 3 * pattern, {320, 240}), grey,
                     cv::COLOR_RGB2GRAY);
        const device::OrbFeatures onCpu = cpuOrb->detect(*cpu->upload(grey));
        const device::OrbFeatures onGpu = gpuOrb->detect(*gpu->upload(grey));
        ASSERT_GT(onCpu.keypointCount, 100) << pattern;
        ASSERT_TRUE(onGpu.descriptors);
        EXPECT_EQ(onGpu.descriptors->rows(), onGpu.keypointCount);
        EXPECT_NEAR(onGpu.keypointCount, onCpu.keypointCount, onCpu.keypointCount / 20) << pattern;
        // The device's descriptors, brought to the CPU backend.
        const auto gpuDescriptors = cpu->upload(gpu->download(*onGpu.descriptors));
        const unsigned good =
            shots::countGoodMatches(*matcher, onCpu.descriptors.get(), gpuDescriptors.get());
        EXPECT_GE(shots::matchRatio(good, onCpu.keypointCount), 0.9f) << pattern;
    }
    const device::OrbFeatures flat =
        gpuOrb->detect(*gpu->upload(cv::Mat(240, 320, CV_8U, cv::Scalar(90))));
    EXPECT_EQ(flat.keypointCount, 0);
}

struct ClipCase {
    cv::Size size;
    std::vector<fixtures::ShotSpec> shots;
    std::vector<fixtures::ClipLayout::Join> joins;
    const char* name;
};

std::vector<ClipCase> clipCases() {
    using fixtures::Transition;
    return {
        {{320, 240}, {{30, 0}, {25, 1}, {35, 2}, {30, 3}}, {}, "cuts, unscaled"},
        {{640, 360}, {{40, 0}, {40, 3}, {30, 1}}, {{Transition::Fade, 20}, {Transition::Cut, 0}},
         "fade and cut, scaled"},
    };
}

shots::ShotRun runShotStage(const std::string& video, DeviceKind kind, int threads) {
    shots::ShotOptions options;
    options.device = kind;
    options.threads = threads;
    std::ostringstream console;
    return shots::segmentShots(video, options, console);
}

std::string shotList(const shots::ShotRun& run) {
    std::ostringstream out;
    for (const shots::ShotRecord& s : run.shots)
        out << s.first << " " << s.last << " " << s.key1 << " " << s.key2 << " " << s.key3 << "\n";
    return out.str();
}

// Run as the tool runs by default, with several threads asked for: the
// OpenCL device still describes frames on one thread.
TEST_F(OpenClBackend, ShotListsOfFixtureClipsMatchTheCpu) {
    constexpr int kThreads = 3;
    fixtures::TempDir dir;
    for (const ClipCase& c : clipCases()) {
        fixtures::ClipLayout clip;
        clip.size = c.size;
        clip.shots = c.shots;
        clip.joins = c.joins;
        const std::string video = dir.file("clip.avi");
        ASSERT_TRUE(fixtures::writeVideo(video, fixtures::renderClip(clip), clip.fps));
        const shots::ShotRun reference = runShotStage(video, DeviceKind::Cpu, kThreads);
        ASSERT_EQ(reference.status, shots::kShotsFound) << c.name;
        ASSERT_EQ(reference.shots.size(), c.shots.size()) << c.name;
        const shots::ShotRun run = runShotStage(video, DeviceKind::OpenCL, kThreads);
        ASSERT_EQ(run.status, shots::kShotsFound) << c.name;
        EXPECT_EQ(shotList(run), shotList(reference)) << c.name;
        ASSERT_EQ(run.pairs.size(), reference.pairs.size()) << c.name;
        if (shots::frameScaleFor(c.size.width).resize) continue;
        // Unscaled frames convert to the same pixels: the histogram measures
        // of every pair are the CPU's to the bit.
        for (std::size_t i = 0; i < run.pairs.size(); ++i) {
            EXPECT_EQ(run.pairs[i].histCorrelation, reference.pairs[i].histCorrelation) << i;
            EXPECT_EQ(run.pairs[i].histOverlap, reference.pairs[i].histOverlap) << i;
        }
    }
}

bool openClGraphicsProcessorPresent() {
    if (!cv::ocl::haveOpenCL()) return false;
    std::vector<cv::ocl::PlatformInfo> platforms;
    cv::ocl::getPlatfomsInfo(platforms);
    for (const cv::ocl::PlatformInfo& p : platforms) {
        for (int i = 0; i < p.deviceNumber(); ++i) {
            cv::ocl::Device d;
            p.getDevice(d, i);
            if ((d.type() & cv::ocl::Device::TYPE_GPU) != 0 && d.available()) return true;
        }
    }
    return false;
}

// An OpenCL device on the CPU is slower than the CPU backend: auto takes
// OpenCL only for a graphics processor.
TEST(DeviceSelection, AutoTakesOpenClOnlyForAGraphicsProcessor) {
    const std::unique_ptr<device::ComputeDevice> chosen = device::createDevice(DeviceKind::Auto);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name(), openClGraphicsProcessorPresent() ? "opencl" : "cpu");
    device::DeviceKind kind{};
    EXPECT_TRUE(device::parseDeviceKind("opencl", kind));
    EXPECT_EQ(kind, DeviceKind::OpenCL);
    EXPECT_FALSE(device::parseDeviceKind("OpenCL", kind));
    EXPECT_EQ(device::createDevice(DeviceKind::OpenCL) == nullptr,
              device::usableDeviceCount(DeviceKind::OpenCL) == 0);
}

}  // namespace
