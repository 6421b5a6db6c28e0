/*
 * Plans the picture files for the keyframes, works out the size each is shown at, and writes them
 * while reading the video once from front to back. plannedStills sorts its list by frame because
 * saveStills moves the reader forward and reuses the last picture when a frame repeats. Each size
 * passes through displaySize and then stillSizeProblem before any scaling. Stills count frames
 * from 1, while the reader and AlsoVisit use positions from 0, hence the offsets of one.
 */
#include "app/outputs/media/stills.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/outputs/display_turn.hpp"

#include "common/output_names.hpp"
#include "video/picture_limit.hpp"

namespace shotscene {
namespace {

constexpr int kJpegQuality = 95;
constexpr int kWebpQuality = 95;
constexpr int kPngCompression = 3;
// Any extension other than jpg or webp gets the PNG setting, while imwrite picks the format itself
// from the path's extension.
std::vector<int> writeParameters(const std::string& extension) {
    if (extension == "jpg") return {cv::IMWRITE_JPEG_QUALITY, kJpegQuality};
    if (extension == "webp") return {cv::IMWRITE_WEBP_QUALITY, kWebpQuality};
    return {cv::IMWRITE_PNG_COMPRESSION, kPngCompression};
}

}  // namespace

std::vector<Still> plannedStills(const StageResults& analysis, const std::string& prefix,
                                 const StillOptions& options) {
    const bool scenes = options.set == StillSet::Scenes;
    const std::size_t count = scenes ? analysis.scenes.size() : analysis.shots.shots.size();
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
    // Keyframes that fall on the same frame end up side by side, so saveStills decodes that frame
    // once and writes it under each name.
    std::stable_sort(stills.begin(), stills.end(),
                     [](const Still& a, const Still& b) { return a.frame < b.frame; });
    return stills;
}

PictureSize displaySize(int width, int height, int sampleAspectNum, int sampleAspectDen, int wantedWidth) {
    double shownWidth = width;
    if (sampleAspectNum > 0 && sampleAspectDen > 0)
        shownWidth = static_cast<double>(width) * sampleAspectNum / sampleAspectDen;
    double shownHeight = height;
    // The height is scaled before shownWidth is overwritten, since the ratio needs the old width:
    // 1024x576 at a wanted width of 512 gives 576 * 512 / 1024 = 288.
    if (wantedWidth > 0) {
        shownHeight = shownHeight * wantedWidth / shownWidth;
        shownWidth = wantedWidth;
    }
    // Held below what a long long can take, so that a product of the two
    // in double precision still compares sensibly.
    static constexpr double kLargest = 1e15;
    // The cap comes before llround, whose result is unspecified for values outside a long long; a
    // side that rounds to 0 becomes 1.
    auto side = [](double v) { return std::max(1LL, std::llround(std::min(v, kLargest))); };
    return {side(shownWidth), side(shownHeight)};
}

std::string stillSizeProblem(const PictureSize& size) {
    // Multiplied as doubles, because two sides of 1e15 would overflow 64 bits.
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    if (pixels <= static_cast<double>(video::affordablePixels())) return "";
    char megapixels[32];
    std::snprintf(megapixels, sizeof megapixels, "%.1f", pixels / 1e6);
    return "its picture would be " + std::to_string(size.width) + "x" + std::to_string(size.height) + " (" +
           megapixels + " megapixels), more than the " + video::pictureLimitText() +
           " a picture may have (--image-width chooses a smaller width)";
}

namespace {

// The 0-based positions a pass fetches: every still's frame and also's.
std::set<long long> positionsFor(const std::vector<Still>& stills, const AlsoVisit& also) {
    // The set merges a still's frame with an equal position in `also`: frame 41 and position 40
    // are one fetch, as in saveStills.
    std::set<long long> positions = also.positions;
    for (const Still& still : stills) positions.insert(still.frame - 1);
    return positions;
}

}  // namespace

long long framesFetchedFor(const std::vector<Still>& stills, const AlsoVisit& also) {
    return static_cast<long long>(positionsFor(stills, also).size());
}

std::string saveStills(video::FrameSource& source, const std::vector<Still>& stills,
                       const shots::ShotRun& run, const StillOptions& options,
                       std::vector<int>& undecodable, const std::function<void()>& onFrame,
                       const AlsoVisit& also) {
    const std::vector<int> parameters = writeParameters(options.extension);
    int fetched = 0;  // frame number of `frame`, 0 for none yet
    cv::Mat frame, shown;
    // Frames only `also` wants, met before the next still's: fetched on the
    // way, in the same forward pass.
    std::set<long long> pending = also.positions;
    // Hands over the wanted positions up to `position`, lowest first. The one equal to the still
    // just read reuses `frame`; others are read into a separate Mat, so `frame` is left alone.
    auto visitUpTo = [&](long long position) {
        while (!pending.empty() && *pending.begin() <= position) {
            const long long p = *pending.begin();
            pending.erase(pending.begin());
            if (p == fetched - 1) {
                if (!frame.empty()) also.visit(p, frame);
                continue;
            }
            cv::Mat other;
            source.seek(p);
            if (onFrame) onFrame();
            if (source.read(other) && !other.empty()) also.visit(p, other);
        }
    };
    for (const Still& still : stills) {
        // Frame 41 sits at position 40, so positions up to 39 go first; fetching them later would
        // force the reader backwards.
        visitUpTo(still.frame - 2);
        if (still.frame != fetched) {
            // The frames come in increasing order: the reader moves forward
            // only, reading through short gaps and seeking over long ones.
            source.seek(still.frame - 1);
            // Releasing after a failed read keeps the previous picture from being written under
            // this still's name.
            if (!source.read(frame)) frame.release();
            fetched = still.frame;
            if (onFrame) onFrame();
            if (frame.empty()) undecodable.push_back(still.frame);
            visitUpTo(still.frame - 1);
            // `frame` stays as read for the visits; the picture is turned.
            const cv::Mat upright = turnedForDisplay(frame, run.video.displayTurn);
            if (!upright.empty()) {
                const PictureSize size = displaySize(upright.cols, upright.rows, run.video.sampleAspectNum,
                                                     run.video.sampleAspectDen, options.width);
                const std::string problem = stillSizeProblem(size);
                if (!problem.empty()) return "cannot write \"" + still.path + "\": " + problem;
                // Within the limit, each side fits an int.
                const cv::Size target(static_cast<int>(size.width), static_cast<int>(size.height));
                // Shrinking uses area averaging and enlarging uses cubic interpolation: 704x576
                // shown at 1024x576 grows from 405504 to 589824 pixels, so it is cubic.
                const long long uprightArea = static_cast<long long>(upright.cols) * upright.rows;
                if (target == upright.size())
                    shown = upright;
                else
                    cv::resize(upright, shown, target, 0, 0,
                               size.width * size.height < uprightArea ? cv::INTER_AREA : cv::INTER_CUBIC);
            }
        }
        if (frame.empty()) continue;
        bool written = false;
        // An exception from the encoder is reported like a plain failure. Either ends the pass,
        // leaving the pictures already written in place.
        try {
            written = cv::imwrite(still.path, shown, parameters);
        } catch (const cv::Exception&) {
            written = false;
        }
        if (!written) return "cannot write \"" + still.path + "\"";
    }
    // Fetches the positions after the last still, or all of them when there are no stills.
    visitUpTo(std::numeric_limits<long long>::max());
    return "";
}

}  // namespace shotscene
