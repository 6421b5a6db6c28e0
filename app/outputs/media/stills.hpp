#pragma once
// Stills of the keyframes: one picture file per keyframe of every shot (or
// of every scene), named so that they sort by shot, keyframe and frame:
// "<name>-shot-0007-2-000431.jpg". Keyframe number K is frame K of the
// lists (counted from 1), the frame sequential reading delivers at 0-based
// position K - 1; exactly that frame is saved.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "video/frame_source.hpp"

namespace shotscene {

enum class StillSet { Shots, Scenes };

struct StillOptions {
    StillSet set = StillSet::Shots;
    std::string extension = "jpg";  // "jpg", "png" or "webp"
    int width = 0;                  // 0: the video's display width
};

struct Still {
    int frame = 0;     // counted from 1
    std::string path;  // where the picture goes
};

// The stills of the analysis, in frame order, named `prefix` + "-shot-...".
std::vector<Still> plannedStills(const StageResults& analysis, const std::string& prefix,
                                 const StillOptions& options);

// A picture's size in 64 bits: what a sample aspect or a width asked for
// makes of a frame can be far larger than any picture there is.
struct PictureSize {
    long long width = 0;
    long long height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size a frame of width x height is shown at: the sample aspect applied
// to its width (704x576 at 16:11 is shown 1024x576), then scaled to `width`
// when that is not 0, the shape kept.
PictureSize displaySize(int width, int height, int sampleAspectNum, int sampleAspectDen, int wantedWidth);

// Why a still of `size` is not made (it is larger than the reader decodes,
// so its memory stays bounded like decoding's); "" when it may be.
std::string stillSizeProblem(const PictureSize& size);

// Frames at 0-based positions that another output wants from the same pass
// (the report's thumbnails), handed to `visit` as they are decoded.
struct AlsoVisit {
    std::set<long long> positions;
    std::function<void(long long position, const cv::Mat& frame)> visit;
};

// Reads the frames of `stills` (and of also.positions) in one forward pass
// (frames far apart are reached by seeking, near ones by reading on) and
// writes each picture. `onFrame` is told of every frame fetched. A frame
// that does not decode gives no picture; its number goes to `undecodable`.
// "" when the rest are written, otherwise what failed.
std::string saveStills(video::FrameSource& source, const std::vector<Still>& stills,
                       const shots::ShotRun& run, const StillOptions& options,
                       std::vector<int>& undecodable,
                       const std::function<void()>& onFrame = nullptr,
                       const AlsoVisit& also = {});

// The frames saveStills fetches.
long long framesFetchedFor(const std::vector<Still>& stills, const AlsoVisit& also = {});

}  // namespace shotscene
