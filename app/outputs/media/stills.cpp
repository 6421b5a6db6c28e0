/*
 * Works out which picture files the keyframes need, then fetches the frames and writes them. The
 * sort at the end of plannedStills is what saveStills relies on: the source is read forwards, and
 * stills of the same frame are neighbours, so that a shared frame is decoded and scaled once.
 * Planning touches no video, so the names are known before any frame is read.
 */
#include "app/outputs/media/stills.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/output_names.hpp"

namespace shotscene {
namespace {

constexpr int kJpegQuality = 95;
constexpr int kWebpQuality = 95;
constexpr int kPngCompression = 3;
// An extension other than jpg and webp gets the PNG setting. cv::imwrite picks the format by the
// extension in the path, so the path and this choice must come from the same option.
std::vector<int> writeParameters(const std::string& extension) {
    if (extension == "jpg") return {cv::IMWRITE_JPEG_QUALITY, kJpegQuality};
    if (extension == "webp") return {cv::IMWRITE_WEBP_QUALITY, kWebpQuality};
    return {cv::IMWRITE_PNG_COMPRESSION, kPngCompression};
}

}  // namespace

std::vector<Still> plannedStills(const Analysis& analysis, const std::string& prefix,
                                 const StillOptions& options) {
    const bool scenes = options.set == StillSet::Scenes;
    const std::size_t count = scenes ? analysis.scenes.size() : analysis.shots.shots.size();
    // Both widths come from the whole set, so the names of one run have equally wide numbers and
    // sort as text in numeric order.
    const int numberWidth = std::max(kNumberDigits, digitCount(static_cast<long long>(count)));
    const int frameWidth = std::max(kFrameDigits, digitCount(analysis.shots.frameCount));
    std::vector<Still> stills;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<int> keys =
            scenes ? sceneKeyframes(analysis.scenes[i])
                   : std::vector<int>{analysis.shots.shots[i].key1, analysis.shots.shots[i].key2,
                                      analysis.shots.shots[i].key3};
        for (std::size_t k = 0; k < keys.size(); ++k)
            stills.push_back({keys[k], stillPath(prefix, scenes, static_cast<long long>(i) + 1,
                                                 numberWidth, static_cast<int>(k) + 1, keys[k],
                                                 frameWidth, options.extension)});
    }
    // The numbers in the names were given before this sort and still follow shot and keyframe.
    // Being stable, it keeps that order among stills of one frame.
    std::stable_sort(stills.begin(), stills.end(),
                     [](const Still& a, const Still& b) { return a.frame < b.frame; });
    return stills;
}

// A sample aspect with a zero or negative part counts as square pixels. 704x576 at 16:11 with a
// wanted width of 512 gives a height of 576 * 512 / 1024 = 288.
cv::Size displaySize(int width, int height, int sampleAspectNum, int sampleAspectDen,
                     int wantedWidth) {
    double shownWidth = width;
    if (sampleAspectNum > 0 && sampleAspectDen > 0)
        shownWidth = static_cast<double>(width) * sampleAspectNum / sampleAspectDen;
    double shownHeight = height;
    if (wantedWidth > 0) {
        // The height goes first, because the ratio needs the width from before it is overwritten.
        shownHeight = shownHeight * wantedWidth / shownWidth;
        shownWidth = wantedWidth;
    }
    // At least 1 each way: cv::resize rejects an empty size.
    return {std::max(1, static_cast<int>(std::lround(shownWidth))),
            std::max(1, static_cast<int>(std::lround(shownHeight)))};
}

std::string saveStills(video::FrameSource& source, const std::vector<Still>& stills,
                       const shots::ShotRun& run, const StillOptions& options,
                       std::vector<int>& undecodable, const std::function<void()>& onFrame) {
    const std::vector<int> parameters = writeParameters(options.extension);
    int fetched = 0;  // frame number of `frame`, 0 for none yet
    cv::Mat frame, shown;
    for (const Still& still : stills) {
        if (still.frame != fetched) {
            // The frames come in increasing order: the reader moves forward
            // only, reading through short gaps and seeking over long ones.
            source.seek(still.frame - 1);
            // A failed read empties `frame`, so the previous picture is not saved under this name.
            // The number still counts as fetched, so further stills of it are skipped without
            // another try and it is reported once.
            if (!source.read(frame)) frame.release();
            fetched = still.frame;
            if (onFrame) onFrame();
            if (frame.empty()) undecodable.push_back(still.frame);
            if (!frame.empty()) {
                const cv::Size size = displaySize(frame.cols, frame.rows, run.sampleAspectNum,
                                                  run.sampleAspectDen, options.width);
                // At equal size `shown` shares the pixels of `frame` without a copy. Otherwise
                // area averaging serves for shrinking and cubic interpolation for enlarging.
                if (size == frame.size())
                    shown = frame;
                else
                    cv::resize(frame, shown, size, 0, 0,
                               size.area() < frame.size().area() ? cv::INTER_AREA : cv::INTER_CUBIC);
            }
        }
        if (frame.empty()) continue;
        bool written = false;
        // imwrite can fail by returning false or by throwing; both end the pass with the same
        // message, and pictures written before stay.
        try {
            written = cv::imwrite(still.path, shown, parameters);
        } catch (const cv::Exception&) {
            written = false;
        }
        if (!written) return "cannot write \"" + still.path + "\"";
    }
    return "";
}

}  // namespace shotscene
