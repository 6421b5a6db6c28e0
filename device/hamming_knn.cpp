#include "device/hamming_knn.hpp"

#include <cstdint>
#include <cstring>

namespace device {
namespace {

// The nearest is never farther than the second, so most rows, farther than
// both, take one comparison.
inline __attribute__((always_inline)) void offer(TwoNearest& n, int row, int distance) {
    if (distance >= n.secondDistance) return;
    if (distance < n.bestDistance) {
        n.second = n.best;
        n.secondDistance = n.bestDistance;
        n.best = row;
        n.bestDistance = distance;
    } else {
        n.second = row;
        n.secondDistance = distance;
    }
}

inline __attribute__((always_inline)) std::uint64_t word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline __attribute__((always_inline)) int hammingAnyWidth(const std::uint8_t* a, const std::uint8_t* b,
                                                          int bytes) {
    int d = 0;
    int k = 0;
    for (; k + 8 <= bytes; k += 8) d += __builtin_popcountll(word(a + k) ^ word(b + k));
    for (; k < bytes; ++k) d += __builtin_popcount(static_cast<unsigned>(a[k] ^ b[k]));
    return d;
}

// The whole search in one body, so that the popcount instruction (where the
// processor has it) covers the inner loop without a call per pair. ORB's
// 32-byte descriptors keep the query's four words in registers.
inline __attribute__((always_inline)) void search(const cv::Mat& q, const cv::Mat& t,
                                                  std::vector<TwoNearest>& out) {
    constexpr int kOrbBytes = 32;
    const int bytes = q.cols;
    for (int i = 0; i < q.rows; ++i) {
        const std::uint8_t* a = q.ptr<std::uint8_t>(i);
        TwoNearest& n = out[static_cast<std::size_t>(i)];
        if (bytes == kOrbBytes) {
            const std::uint64_t a0 = word(a), a1 = word(a + 8), a2 = word(a + 16), a3 = word(a + 24);
            for (int j = 0; j < t.rows; ++j) {
                const std::uint8_t* b = t.ptr<std::uint8_t>(j);
                const int d = __builtin_popcountll(a0 ^ word(b)) + __builtin_popcountll(a1 ^ word(b + 8)) +
                              __builtin_popcountll(a2 ^ word(b + 16)) +
                              __builtin_popcountll(a3 ^ word(b + 24));
                offer(n, j, d);
            }
        } else {
            for (int j = 0; j < t.rows; ++j) offer(n, j, hammingAnyWidth(a, t.ptr<std::uint8_t>(j), bytes));
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) void searchWithPopcount(const cv::Mat& q, const cv::Mat& t,
                                                          std::vector<TwoNearest>& out) {
    search(q, t, out);
}
#endif

void searchPortable(const cv::Mat& q, const cv::Mat& t, std::vector<TwoNearest>& out) { search(q, t, out); }

}  // namespace

std::vector<TwoNearest> twoNearestByHamming(const cv::Mat& query, const cv::Mat& train) {
    CV_Assert(query.type() == CV_8UC1 && train.type() == CV_8UC1 && query.cols == train.cols);
    std::vector<TwoNearest> out(static_cast<std::size_t>(query.rows));
#if defined(__x86_64__) || defined(__i386__)
    // Both count the same bits.
    static const bool hasPopcount = __builtin_cpu_supports("popcnt");
    if (hasPopcount) {
        searchWithPopcount(query, train, out);
        return out;
    }
#endif
    searchPortable(query, train, out);
    return out;
}

}  // namespace device
