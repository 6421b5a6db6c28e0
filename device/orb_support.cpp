// What every backend needs around OpenCV's ORB.
#include "device/orb_support.hpp"

namespace device {

bool orbCanFindKeypoints(cv::Size size, const OrbParams& params) {
    // Only a first level above 0 enlarges the image; then let ORB decide.
    if (params.firstLevel > 0) return size.width > 1 && size.height > 1;
    // The comparison below is strict: with a threshold of 31, a side of 62 fails and 63 passes,
    // leaving one pixel between the borders.
    const int border = params.edgeThreshold;
    return size.width > 2 * border && size.height > 2 * border;
}

cv::Ptr<cv::ORB> makeOrb(const OrbParams& p) {
    // Arguments go by position and several neighbours are plain numbers, so a swapped pair would
    // still compile. The FAST threshold is not passed and keeps OpenCV's default.
    return cv::ORB::create(p.nFeatures, p.scaleFactor, p.nLevels, p.edgeThreshold, p.firstLevel,
                           p.wtaK, static_cast<cv::ORB::ScoreType>(p.scoreType), p.patchSize);
}

cv::Mat keypointLayout(const std::vector<cv::KeyPoint>& keypoints) {
    const int n = static_cast<int>(keypoints.size());
    // Without keypoints this is a 6 x 0 matrix, which counts as empty, and the loop writes
    // nothing.
    cv::Mat layout(6, n, CV_32F);
    for (int k = 0; k < n; ++k) {
        const cv::KeyPoint& kp = keypoints[k];
        layout.at<float>(0, k) = kp.pt.x;
        layout.at<float>(1, k) = kp.pt.y;
        layout.at<float>(2, k) = kp.size;
        layout.at<float>(3, k) = kp.angle;
        layout.at<float>(4, k) = kp.response;
        layout.at<float>(5, k) = static_cast<float>(kp.octave);
    }
    return layout;
}

}  // namespace device
