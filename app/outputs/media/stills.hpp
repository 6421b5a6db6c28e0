#pragma once
// Stills of the keyframes: one picture file per keyframe of every shot (or
// of every scene), named so that they sort by shot, keyframe and frame:
// "<name>-shot-0007-2-000431.jpg". Keyframe number K is frame K of the
// lists (counted from 1), the frame sequential reading delivers at 0-based
// position K - 1; exactly that frame is saved.
#include <functional>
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
std::vector<Still> plannedStills(const Analysis& analysis, const std::string& prefix,
                                 const StillOptions& options);

// The size a frame of width x height is shown at: the sample aspect applied
// to its width (704x576 at 16:11 is shown 1024x576), then scaled to `width`
// when that is not 0, the shape kept.
cv::Size displaySize(int width, int height, int sampleAspectNum, int sampleAspectDen,
                     int wantedWidth);

// Reads the frames of `stills` in one forward pass (frames far apart are
// reached by seeking, near ones by reading on) and writes each picture.
// `onFrame` is told of every frame fetched. A frame that does not decode
// gives no picture; its number goes to `undecodable`. "" when the rest are
// written, otherwise what failed.
std::string saveStills(video::FrameSource& source, const std::vector<Still>& stills,
                       const shots::ShotRun& run, const StillOptions& options,
                       std::vector<int>& undecodable,
                       const std::function<void()>& onFrame = nullptr);

}  // namespace shotscene
