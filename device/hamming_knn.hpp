#pragma once
// Brute-force two-nearest-neighbour search by Hamming distance, on the
// calling thread: the CPU backend's matcher.
#include <climits>
#include <vector>

#include <opencv2/core.hpp>

namespace device {

// The nearest and second-nearest train rows of one query row. Of equal
// distances the lower train row comes first; second is -1 (and its distance
// INT_MAX) when the train side has one row.
struct TwoNearest {
    int best = -1;
    int second = -1;
    int bestDistance = INT_MAX;
    int secondDistance = INT_MAX;
};

// One entry per query row. Both sides are 8-bit one-channel matrices with
// the same number of columns (bytes per descriptor) and at least one row.
std::vector<TwoNearest> twoNearestByHamming(const cv::Mat& query, const cv::Mat& train);

}  // namespace device
