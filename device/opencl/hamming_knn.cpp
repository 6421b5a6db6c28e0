#include "device/opencl/hamming_knn.hpp"

#include <opencv2/core/ocl.hpp>

namespace device::opencl {
namespace {

// One work item per query row. The result holds four ints per query row:
// nearest train row, its distance, second-nearest train row (-1 when the
// train side has a single row), its distance.
constexpr const char* kKernelSource = R"CLC(
__kernel void hammingKnn2(__global const uchar* query, int queryStep, int queryOffset,
                          int queryRows, __global const uchar* train, int trainStep,
                          int trainOffset, int trainRows, int bytes,
                          __global int* result)
{
    const int q = get_global_id(0);
    if (q >= queryRows) return;
    __global const uchar* a = query + queryOffset + q * queryStep;
    int best = -1, second = -1;
    int bestDistance = INT_MAX, secondDistance = INT_MAX;
    for (int j = 0; j < trainRows; ++j) {
        __global const uchar* b = train + trainOffset + j * trainStep;
        int d = 0;
        for (int k = 0; k < bytes; ++k) d += popcount((uchar)(a[k] ^ b[k]));
        if (d < bestDistance) {
            second = best;
            secondDistance = bestDistance;
            best = j;
            bestDistance = d;
        } else if (d < secondDistance) {
            second = j;
            secondDistance = d;
        }
    }
    __global int* out = result + 4 * q;
    out[0] = best;
    out[1] = bestDistance;
    out[2] = second;
    out[3] = secondDistance;
}
)CLC";

constexpr int kResultInts = 4;

}  // namespace

MatchLists hammingKnn2(const cv::UMat& query, const cv::UMat& train) {
    CV_Assert(query.type() == CV_8UC1 && train.type() == CV_8UC1 && query.cols == train.cols);
    CV_Assert(!query.empty() && !train.empty());
    static const cv::ocl::ProgramSource source("shotscene", "hamming_knn", kKernelSource, "");
    // A kernel object per call: the program is built once per context and
    // cached by OpenCV; kernel objects are not to be shared between threads.
    cv::ocl::Kernel kernel("hammingKnn2", source);
    if (kernel.empty()) CV_Error(cv::Error::OpenCLApiCallError, "the matching kernel did not build");
    cv::UMat result(query.rows, kResultInts, CV_32SC1);
    kernel.args(cv::ocl::KernelArg::ReadOnlyNoSize(query), query.rows,
                cv::ocl::KernelArg::ReadOnlyNoSize(train), train.rows, query.cols,
                cv::ocl::KernelArg::PtrWriteOnly(result));
    std::size_t global[] = {static_cast<std::size_t>(query.rows)};
    if (!kernel.run(1, global, nullptr, true))
        CV_Error(cv::Error::OpenCLApiCallError, "the matching kernel did not run");

    cv::Mat host;
    result.copyTo(host);
    MatchLists lists(static_cast<std::size_t>(query.rows));
    for (int i = 0; i < query.rows; ++i) {
        const int* r = host.ptr<int>(i);
        std::vector<cv::DMatch>& list = lists[static_cast<std::size_t>(i)];
        list.emplace_back(i, r[0], 0, static_cast<float>(r[1]));
        if (r[2] >= 0) list.emplace_back(i, r[2], 0, static_cast<float>(r[3]));
    }
    return lists;
}

}  // namespace device::opencl
