// CPU backend of the compute layer, on OpenCV's host implementations.
#include <opencv2/core/ocl.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"
#include "device/hamming_knn.hpp"
#include "device/orb_support.hpp"

namespace device {
namespace {

class HostMat final : public DeviceMat {
public:
    explicit HostMat(cv::Mat m) : mat(std::move(m)) {}
    int rows() const override { return mat.rows; }
    int cols() const override { return mat.cols; }
    cv::Mat mat;
};

const cv::Mat& host(const DeviceMat& m) { return static_cast<const HostMat&>(m).mat; }

class CpuOrb final : public OrbDetector {
public:
    explicit CpuOrb(const OrbParams& p)
        : params_(p),
          orb_(makeOrb(p)) {}

    OrbFeatures detect(const DeviceMat& grey) override {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        const cv::Mat& image = host(grey);
        // OpenCV's ORB builds its pyramid in a UMat even for host images, which
        // loads and starts whatever OpenCL driver is installed (a CPU driver
        // costs a few tenths of a second and 60 MB per run, for nothing). The
        // switch is per thread, so each detecting thread sets it.
        cv::ocl::setUseOpenCL(false);
        if (orbCanFindKeypoints(image.size(), params_))
            orb_->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        OrbFeatures out;
        out.keypointCount = static_cast<int>(keypoints.size());
        out.keypoints = std::make_shared<HostMat>(keypointLayout(keypoints));
        out.descriptors = std::make_shared<HostMat>(descriptors);
        return out;
    }

private:
    OrbParams params_;
    cv::Ptr<cv::ORB> orb_;
};

// Brute-force k = 2 Hamming matching. OpenCV's matcher spreads each call over
// its thread pool, which serialises when several threads match at once; this
// one runs on the calling thread and is fast enough there. It gives the same
// two nearest distances per query (ties between train descriptors may name
// another index, which no caller reads).
class CpuMatcher final : public HammingMatcher {
public:
    MatchLists knnMatch2(const DeviceMat* query, const DeviceMat* train) override {
        MatchLists lists;
        if (query == nullptr || train == nullptr || query->empty() || train->empty()) return lists;
        const std::vector<TwoNearest> nearest = twoNearestByHamming(host(*query), host(*train));
        lists.resize(nearest.size());
        for (std::size_t i = 0; i < nearest.size(); ++i) {
            const TwoNearest& n = nearest[i];
            const int q = static_cast<int>(i);
            std::vector<cv::DMatch>& list = lists[i];
            list.reserve(2);
            list.emplace_back(q, n.best, 0, static_cast<float>(n.bestDistance));
            if (n.second >= 0) list.emplace_back(q, n.second, 0, static_cast<float>(n.secondDistance));
        }
        return lists;
    }
};

class CpuDevice final : public ComputeDevice {
public:
    std::string name() const override { return "cpu"; }
    bool onHost() const override { return true; }

    DeviceMatPtr upload(const cv::Mat& m) override { return std::make_shared<HostMat>(m); }
    cv::Mat download(const DeviceMat& m) override { return host(m); }

    DeviceMatPtr resize(const DeviceMat& src, double fx, double fy) override {
        cv::Mat out;
        cv::resize(host(src), out, cv::Size(0, 0), fx, fy, cv::INTER_LINEAR);
        return std::make_shared<HostMat>(out);
    }

    DeviceMatPtr convertColor(const DeviceMat& src, int code) override {
        cv::Mat out;
        cv::cvtColor(host(src), out, code);
        return std::make_shared<HostMat>(out);
    }

    std::unique_ptr<OrbDetector> createOrb(const OrbParams& p) override {
        return std::make_unique<CpuOrb>(p);
    }
    std::unique_ptr<HammingMatcher> createMatcher() override {
        return std::make_unique<CpuMatcher>();
    }
};

}  // namespace

std::unique_ptr<ComputeDevice> createCpuDevice() { return std::make_unique<CpuDevice>(); }

}  // namespace device
