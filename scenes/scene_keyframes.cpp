/*
 * Picks a scene's representative keyframes by clustering their histograms. selectSceneKeyframes
 * copies the entries into a matrix with one row each, lets cv::kmeans label the rows, and has
 * nearestToCentres choose one row per cluster. Rows count from 0 within the scene, so begin is
 * added back at the end to give entry indices.
 */
#include "scenes/scene_keyframes.hpp"

#include <algorithm>
#include <vector>

#include "scenes/keyframe_distance.hpp"

namespace scenes {

SceneKeyframeIndices selectSceneKeyframes(int begin, int end,
                                          const keyframes::KeyframeHistograms& histograms) {
    constexpr int kIterations = 10;
    constexpr double kEpsilon = 1.0;
    constexpr int kAttempts = 3;
    // cv::kmeans throws when there are fewer rows than clusters, hence the minimum of five
    // entries.
    const int rows = end - begin;
    cv::Mat data;
    data.create(rows, keyframes::kHsvValues, CV_32F);
    for (int i = 0; i < rows; ++i) {
        const keyframes::KeyframeHsv& h = keyframeHistogram(histograms, std::size_t(begin + i));
        std::copy(h.begin(), h.end(), data.ptr<float>(i));
    }
    cv::Mat labels;
    cv::Mat centres;
    // Each of the three attempts stops after ten iterations or once the centres move no more than
    // the epsilon; the most compact result is kept.
    cv::kmeans(data, kSceneKeyframes, labels,
               cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kIterations,
                                kEpsilon),
               kAttempts, cv::KMEANS_PP_CENTERS, centres);
    SceneKeyframeIndices idx = nearestToCentres(labels, data, centres);
    // Cluster numbers follow no order in time, so the chosen rows are sorted. With begin 6, row 2
    // then becomes entry 8.
    std::sort(idx.begin(), idx.end());
    for (int& i : idx) i += begin;
    return idx;
}

SceneKeyframeIndices nearestToCentres(const cv::Mat& labels, const cv::Mat& data,
                                      const cv::Mat& centres) {
    constexpr double kFarther = 100000.0;  // above every distance between histograms
    const int rows = std::min(data.rows, static_cast<int>(labels.total()));
    std::vector<double> distance(rows, 0.0);
    for (int i = 0; i < rows; ++i) {
        const int k = labels.at<int>(i);
        // A label without a centre keeps distance 0 rather than reading a row outside centres.
        if (k >= 0 && k < kSceneKeyframes && k < centres.rows)
            distance[i] = cv::norm(data.row(i), centres.row(k), cv::NORM_L2);
    }
    SceneKeyframeIndices idx{};
    for (int k = 0; k < kSceneKeyframes; ++k) {
        double best = kFarther;
        for (int i = 0; i < rows; ++i) {
            if (labels.at<int>(i) == k && best > distance[i]) {
                best = distance[i];
                idx[k] = i;
            }
        }
    }
    return idx;
}

}  // namespace scenes
