#pragma once
// The mean colour of each cell of a grid laid over a picture, every pixel
// weighted by the share of it the cell covers: bit for bit what
// `cv::resize(..., cv::INTER_AREA)` gives, at about the cost of one pass over
// the picture. OpenCV's own general path (a factor that is not a whole
// number, as 1080 rows into 16) adds each pixel into its cell's sum one after
// the other, so every addition waits for the one before; here the same
// additions, in the same order for every cell, run for all the cells of a
// row at once.
#include <opencv2/core.hpp>

namespace shots::extended {

// `bgr`: 8 bits, 3 channels, at least `cells` in each direction.
cv::Mat areaAverage(const cv::Mat& bgr, cv::Size cells);

}  // namespace shots::extended
