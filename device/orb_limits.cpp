// Which images ORB can find keypoints in, for every backend alike.
#include "device/compute_device.hpp"

namespace device {

bool orbCanFindKeypoints(cv::Size size, const OrbParams& params) {
    // Only a first level above 0 enlarges the image; then let ORB decide.
    if (params.firstLevel > 0) return size.width > 1 && size.height > 1;
    const int border = params.edgeThreshold;
    return size.width > 2 * border && size.height > 2 * border;
}

}  // namespace device
