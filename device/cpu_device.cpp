// CPU backend of the compute layer, on OpenCV's host implementations.
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "device/compute_device.hpp"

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
        : orb_(cv::ORB::create(p.nFeatures, p.scaleFactor, p.nLevels, p.edgeThreshold,
                               p.firstLevel, p.wtaK, static_cast<cv::ORB::ScoreType>(p.scoreType),
                               p.patchSize)) {}

    OrbFeatures detect(const DeviceMat& grey) override {
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        orb_->detectAndCompute(host(grey), cv::noArray(), keypoints, descriptors);
        OrbFeatures out;
        out.keypointCount = static_cast<int>(keypoints.size());
        // Keypoints in the device layout: one column per keypoint (x, y, size,
        // angle, response, octave).
        cv::Mat layout(6, out.keypointCount, CV_32F);
        for (int k = 0; k < out.keypointCount; ++k) {
            const cv::KeyPoint& kp = keypoints[k];
            layout.at<float>(0, k) = kp.pt.x;
            layout.at<float>(1, k) = kp.pt.y;
            layout.at<float>(2, k) = kp.size;
            layout.at<float>(3, k) = kp.angle;
            layout.at<float>(4, k) = kp.response;
            layout.at<float>(5, k) = static_cast<float>(kp.octave);
        }
        out.keypoints = std::make_shared<HostMat>(layout);
        out.descriptors = std::make_shared<HostMat>(descriptors);
        return out;
    }

private:
    cv::Ptr<cv::ORB> orb_;
};

class CpuMatcher final : public HammingMatcher {
public:
    MatchLists knnMatch2(const DeviceMat* query, const DeviceMat* train) override {
        MatchLists lists;
        if (query == nullptr || train == nullptr || query->empty() || train->empty()) return lists;
        matcher_.knnMatch(host(*query), host(*train), lists, 2, cv::noArray(), false);
        return lists;
    }

private:
    cv::BFMatcher matcher_{cv::NORM_HAMMING};
};

class CpuDevice final : public ComputeDevice {
public:
    std::string name() const override { return "cpu"; }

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
