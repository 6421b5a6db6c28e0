#pragma once
// One video file per shot (or per scene), cut from the analysed video by the
// ffmpeg program: "<name>-shot-0007.mp4". By default each file is
// re-encoded (H.264, AAC) and holds exactly the span's frames; with stream
// copy the cuts are fast but fall on the key frames before the span's ends.
#include <functional>
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"

namespace shotscene {

struct SplitOptions {
    bool scenes = false;       // one file per scene instead of per shot
    bool streamCopy = false;   // -c copy: no re-encoding, cuts at key frames
    std::string program = "ffmpeg";
};

struct SplitClip {
    int first = 0;  // frames, counted from 1
    int last = 0;
    std::string path;
};

// The files to make, named `prefix` + "-shot-0007.mp4" (or "-scene-").
std::vector<SplitClip> plannedClips(const Analysis& analysis, const std::string& prefix,
                                    const SplitOptions& options);

// The ffmpeg command that cuts one clip out of `video`. Names are passed
// behind ffmpeg's file: protocol, so none is read as an option or a URL.
std::vector<std::string> splitCommand(const std::string& video, const SplitClip& clip,
                                      const FrameRate& rate, const SplitOptions& options);

// Cuts every clip, one ffmpeg run after the other; `onClip` is told of each
// one done. "" when all are made, otherwise what failed (ffmpeg's last
// message included). The frame rate must be known.
std::string splitVideo(const Analysis& analysis, const std::vector<SplitClip>& clips,
                       const SplitOptions& options, const std::function<void()>& onClip = nullptr);

}  // namespace shotscene
