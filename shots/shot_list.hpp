#pragma once
#include <cstdio>
#include <vector>

#include "common/frame_timing.hpp"
#include "shots/shot_record.hpp"

namespace shots {

// The shot list: "%d %d %d %d %d\n" per shot (the file is opened in binary
// mode so that lines end in a bare line feed).
void writeShotList(std::FILE* file, const std::vector<ShotRecord>& shots);

// The shot subtitle file: one entry per shot, labelled "Shot" in groups of
// five, timed by `timing` (which must be usable), or at a constant frameRate
// (which must be usable, see frameRateUsable).
void writeShotSubtitles(std::FILE* file, const std::vector<ShotRecord>& shots,
                        const shotscene::FrameTiming& timing);
void writeShotSubtitles(std::FILE* file, const std::vector<ShotRecord>& shots, float frameRate);

}  // namespace shots
