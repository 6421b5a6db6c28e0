#pragma once
// One video file per shot (or per scene), cut from the analysed video by the
// ffmpeg program: "<name>-shot-0007.mp4". By default each file is
// re-encoded (H.264, AAC) and holds exactly the span's frames; with stream
// copy the cuts are fast but fall on the key frames before the span's ends.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "app/safety/child_processes.hpp"

namespace shotscene {

// The packets of the stream a copy cuts, as ffprobe lists them, so that each
// copied clip starts exactly at a key frame whichever stream ffmpeg's seek
// follows (a still picture before the video, in Matroska) and however
// loosely the container seeks (MPEG-TS), and ends with the last packet its
// shot needs, although later frames that B-frames refer to are decoded
// before they are shown.
struct KeyFrame {
    long long shown = 0;               // its presentation time, in the stream's time base
    std::optional<long long> decoded;  // its decoding time, when the container gives it
    long long packet = 0;              // its place among the stream's packets, in decoding order
};

struct StreamPackets {
    std::vector<KeyFrame> keyFrames;    // in presentation order
    std::vector<long long> shownTimes;  // of every packet, in decoding order
    long long timeBaseNum = 0;
    long long timeBaseDen = 0;
    long long fileStartUs = 0;  // the container's start, which ffmpeg's -ss counts from
};

struct SplitOptions {
    bool scenes = false;       // one file per scene instead of per shot
    bool streamCopy = false;   // -c copy: no re-encoding, cuts at key frames
    std::string program = "ffmpeg";
    // What counts a finished clip's frames before it may replace anything:
    // ffmpeg can exit 0 after a write failed (a full disk), leaving a clip
    // without its index or with frames missing.
    std::string probeProgram = "ffprobe";
    // The container's index of the video stream to cut: the one the analysis
    // read (splitVideo sets it from the run); -1 takes the first.
    int videoStream = -1;
    // The demuxer the analysis read the video with (splitVideo sets it), so
    // that ffmpeg reads the same file the same way: "" lets ffmpeg choose.
    std::string inputFormat;
    // For stream copy (splitVideo reads them): none known, a clip starts
    // where ffmpeg's seek to the shot lands.
    StreamPackets packets;
    ChildProcesses* children = nullptr;  // where the running ffmpegs are kept
    // Clips cut at once, and the threads each ffmpeg may use for decoding
    // and encoding (0: ffmpeg's own choice): together the run's budget.
    int jobs = 1;
    int threadsPerClip = 0;
};

// Clips at once and threads for each, within `threads` for `clips` clips.
void shareThreads(int threads, std::size_t clips, SplitOptions& options);

struct SplitClip {
    int first = 0;  // frames, counted from 1
    int last = 0;
    std::string path;
};

// The files to make, named `prefix` + "-shot-0007.mp4" (or "-scene-").
std::vector<SplitClip> plannedClips(const StageResults& analysis, const std::string& prefix,
                                    const SplitOptions& options);

// The ffmpeg command that cuts one clip out of `video`. Names are passed
// behind ffmpeg's file: protocol, so none is read as an option or a URL.
std::vector<std::string> splitCommand(const std::string& video, const SplitClip& clip,
                                      const FrameRate& rate, const SplitOptions& options);

// Cuts every clip, options.jobs ffmpeg runs at a time; `onClip` is told of
// each one done (from one thread at a time). After a failure no further
// clip is started. "" when all are made, otherwise what failed (ffmpeg's last
// message included). The frame rate must be known.
std::string splitVideo(const StageResults& analysis, const std::vector<SplitClip>& clips,
                       const SplitOptions& options, const std::function<void()>& onClip = nullptr);

}  // namespace shotscene
