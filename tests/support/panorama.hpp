// A synthetic picture larger than a test's frame, for pans across it.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace fixtures {

// `frame` tall twice and wide `widths` times: blobs of colour a few tens of
// pixels wide over a tint of its own, both drawn from `seed`.
inline cv::Mat panorama(cv::Size frame, int widths, int seed) {
    cv::Mat canvas(frame.height * 2, frame.width * widths, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(canvas, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(canvas, canvas, cv::Size(0, 0), 16.0);
    cv::normalize(canvas, canvas, 0, 128, cv::NORM_MINMAX);
    canvas += cv::Scalar(seed * 53 % 128, seed * 97 % 128, seed * 31 % 128);
    return canvas;
}

}  // namespace fixtures
