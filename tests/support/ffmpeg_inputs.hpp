#pragma once
// Small videos made with ffmpeg in the tests, as phones, screen recorders,
// broadcast captures and broken downloads leave them. Each maker writes one
// file into a folder and gives its path ("" when ffmpeg failed or is absent).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace inputs {

inline const std::string kFfmpeg = "/usr/bin/ffmpeg";

inline bool haveFfmpeg() { return access(kFfmpeg.c_str(), X_OK) == 0; }

inline const std::string kFfprobe = "/usr/bin/ffprobe";

// Frames ffmpeg's decoder delivers from the file's main video stream.
inline int decodedFrames(const std::string& path) {
    const fixtures::ProcessResult r = fixtures::runProcess(
        kFfprobe, {kFfprobe, "-v", "quiet", "-count_frames", "-select_streams", "V:0",
                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

inline bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {kFfmpeg, "-nostdin", "-v", "error", "-y"});
    return fixtures::runProcess(kFfmpeg, args).status == 0;
}

// Frames of the content the makers share: a moving test pattern, a dissolve
// at frame 60 into colour bars, and a cut at frame 120 to a third picture.
inline constexpr int kContentFrames = 160;
inline constexpr int kFps = 25;
// Encoding with B-frames, open GOPs and a key frame every 24 frames, so that
// seeks cross key frames and decode order differs from display order.
inline const std::vector<std::string> kH264 = {
    "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "24", "-keyint_min", "24",
    "-x264-params", "open-gop=1:scenecut=0", "-pix_fmt", "yuv420p"};

inline std::vector<std::string> contentInputs(const std::string& size) {
    return {"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25:d=4",
            "-f", "lavfi", "-i", "smptebars=s=" + size + ":r=25:d=4",
            "-f", "lavfi", "-i", "mandelbrot=s=" + size + ":r=25",
            "-filter_complex",
            "[0]trim=end_frame=80,setpts=N/25/TB[a];[1]trim=end_frame=60,setpts=N/25/TB[b];"
            "[a][b]xfade=transition=fade:duration=0.8:offset=2.4[ab];"
            "[2]trim=end_frame=40,setpts=N/25/TB[c];[ab][c]concat=n=2:v=1[v]",
            "-map", "[v]"};
}

// The content as a constant-rate H.264 MP4.
inline std::string constantRate(const std::string& dir, const std::string& size = "160x120") {
    const std::string path = dir + "/constant-" + size + ".mp4";
    if (access(path.c_str(), R_OK) == 0) return path;
    std::vector<std::string> args = contentInputs(size);
    args.insert(args.end(), kH264.begin(), kH264.end());
    args.insert(args.end(), {"-frames:v", std::to_string(kContentFrames), path});
    return ffmpeg(args) ? path : "";
}

// H.264 that may hold two pictures back but shows none out of order (the
// encoder chose no B-frame), so every packet's time rises in decoding order.
inline std::string reorderUnused(const std::string& dir) {
    const std::string path = dir + "/reorder-unused.mp4";
    std::vector<std::string> args = contentInputs("160x120");
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "bframes=2:b-bias=-100",
                 "-pix_fmt", "yuv420p", "-frames:v", std::to_string(kContentFrames), path});
    return ffmpeg(args) ? path : "";
}

// Variable rate: the first 50 frames at 25 fps, the rest at 5 fps.
inline constexpr int kVfrFastFrames = 50;
inline std::string variableRate(const std::string& dir, const std::string& ext) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/vfr." + ext;
    std::vector<std::string> args = {"-i", source, "-vf",
                                     "setpts='if(lt(N,50),N/25/TB,(2+(N-50)/5)/TB)'",
                                     "-fps_mode", "passthrough"};
    args.insert(args.end(), kH264.begin(), kH264.end());
    args.push_back(path);
    return !source.empty() && ffmpeg(args) ? path : "";
}

// MPEG-TS whose timestamps start at 1.4 s, as a recording cut from a stream.
inline std::string offsetTs(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/offset.ts";
    return !source.empty() &&
                   ffmpeg({"-i", source, "-c", "copy", "-output_ts_offset", "1.4", path})
               ? path
               : "";
}

// An MP4 cut without re-encoding: its edit list hides the frames before the
// cut that decoding needs.
inline std::string editList(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/editlist.mp4";
    return !source.empty() && ffmpeg({"-ss", "1.3", "-t", "4", "-i", source, "-c", "copy", path})
               ? path
               : "";
}

// Matroska with a gap of 50 frames' time in its timestamps.
inline std::string timestampGap(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/gap.mkv";
    std::vector<std::string> args = {"-i", source, "-vf",
                                     "setpts='if(lt(N,80),N/25/TB,(N+50)/25/TB)'", "-fps_mode",
                                     "passthrough"};
    args.insert(args.end(), kH264.begin(), kH264.end());
    args.push_back(path);
    return !source.empty() && ffmpeg(args) ? path : "";
}

// A 64x64 PNG picture.
inline std::string picture(const std::string& dir) {
    const std::string path = dir + "/cover.png";
    return ffmpeg({"-f", "lavfi", "-i", "color=red:s=64x64", "-frames:v", "1", path}) ? path : "";
}

// Matroska carrying a cover picture as an attachment (a video stream of one
// picture to FFmpeg) before the video.
inline std::string coverAttached(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string cover = picture(dir);
    const std::string path = dir + "/cover.mkv";
    return !source.empty() && !cover.empty() &&
                   ffmpeg({"-i", source, "-attach", cover, "-metadata:s:t", "mimetype=image/png",
                           "-c", "copy", path})
               ? path
               : "";
}

// Matroska whose first video track is a still picture of one frame.
inline std::string stillFirst(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string cover = picture(dir);
    const std::string path = dir + "/still-first.mkv";
    return !source.empty() && !cover.empty() &&
                   ffmpeg({"-i", cover, "-i", source, "-map", "0", "-map", "1", "-c", "copy", path})
               ? path
               : "";
}

// MP4 whose first track is a small preview of the main one.
inline std::string previewFirst(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/preview.mp4";
    return !source.empty() && ffmpeg({"-i", source, "-filter_complex", "[0]scale=48:36[p]", "-map",
                                      "[p]", "-map", "0:v", "-c:v:0", "libx264", "-preset",
                                      "ultrafast", "-c:v:1", "copy", path})
               ? path
               : "";
}

// Two TS files joined end to end, the second at another picture size.
inline std::string sizeChange(const std::string& dir, int& firstPartFrames) {
    const std::string small = constantRate(dir, "160x120");
    const std::string large = constantRate(dir, "240x180");
    const std::string a = dir + "/part1.ts";
    const std::string b = dir + "/part2.ts";
    const std::string path = dir + "/joined.ts";
    firstPartFrames = 100;
    std::vector<std::string> first = {"-i", small, "-frames:v", "100"};
    first.insert(first.end(), kH264.begin(), kH264.end());
    first.push_back(a);
    std::vector<std::string> second = {"-i", large, "-vf", "trim=start_frame=100,setpts=PTS-STARTPTS"};
    second.insert(second.end(), kH264.begin(), kH264.end());
    second.push_back(b);
    if (small.empty() || large.empty() || !ffmpeg(first) || !ffmpeg(second)) return "";
    return fixtures::writeFile(path, fixtures::readFile(a) + fixtures::readFile(b)) ? path : "";
}

// The constant-rate content, 480 frames at 320x240 with a key frame every 48,
// with a burst of random bytes over a fifth of the file from its middle.
inline constexpr int kDamagedFrames = 480;
inline std::string damagedPair(const std::string& dir, std::string& intact) {
    intact = dir + "/intact.mp4";
    const std::string path = dir + "/damaged.mp4";
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25", "-frames:v",
                 std::to_string(kDamagedFrames), "-c:v", "libx264", "-preset", "veryfast", "-g",
                 "48", "-b:v", "2M", intact}))
        return "";
    std::string bytes = fixtures::readFile(intact);
    std::mt19937 random(7);
    const std::size_t start = bytes.size() / 2;
    for (std::size_t i = start; i < start + bytes.size() / 5; ++i)
        bytes[i] = static_cast<char>(random());
    return fixtures::writeFile(path, bytes) ? path : "";
}

// XviD in AVI with B-frames: most packets carry no presentation time.
inline std::string xvidAvi(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string path = dir + "/xvid.avi";
    return !source.empty() && ffmpeg({"-i", source, "-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2",
                                      "-q:v", "4", "-an", path})
               ? path
               : "";
}

// A stream whose presentation times run backwards (each frame's time
// before the last), in a container of the given extension.
inline std::string backwardTimes(const std::string& dir, const std::string& ext) {
    const std::string source = dir + "/no-bframes.mp4";
    const std::string path = dir + "/backward." + ext;
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-c:v", "libx264", "-preset",
                   "veryfast", "-bf", "0", "-g", "24", "-pix_fmt", "yuv420p", "-video_track_timescale",
                   "25", source}) &&
                   ffmpeg({"-i", source, "-c", "copy", "-bsf:v", "setts=pts=1000-N:dts=N", path})
               ? path
               : "";
}

// An H.264 stream with B-frames remuxed with its decode times copied into
// its presentation times: the decoder shows the pictures in another order
// than their times rise. `source` is the stream as encoded, times intact.
inline std::string decodeOrderTimes(const std::string& dir, const std::string& ext, std::string& source) {
    source = dir + "/bframes.mkv";
    const std::string path = dir + "/decode-order." + ext;
    return ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-c:v", "libx264", "-preset",
                   "veryfast", "-bf", "3", "-g", "50", "-pix_fmt", "yuv420p", source}) &&
                   ffmpeg({"-i", source, "-c", "copy", "-bsf:v", "setts=pts=DTS", path})
               ? path
               : "";
}

// Two complete TS files joined end to end, the second's times 30 s later
// than the first's end: a jump forward in the joined stream.
inline std::string joinedWithJump(const std::string& dir) {
    const std::string source = constantRate(dir);
    const std::string a = dir + "/jump1.ts";
    const std::string b = dir + "/jump2.ts";
    const std::string path = dir + "/joined-jump.ts";
    if (source.empty() || !ffmpeg({"-i", source, "-c", "copy", a}) ||
        !ffmpeg({"-i", source, "-c", "copy", "-output_ts_offset", "30", b}))
        return "";
    return fixtures::writeFile(path, fixtures::readFile(a) + fixtures::readFile(b)) ? path : "";
}

// The header of a PNG picture of width x height, with no picture data: all
// a reader needs to refuse a picture too large without decoding it.
inline std::string pngHeader(const std::string& path, std::uint32_t width, std::uint32_t height) {
    auto crc32 = [](const std::string& bytes) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
    };
    const std::string rgb8 = {8, 2, 0, 0, 0};  // depth, colour type, compression, filter, interlace
    const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(width) + be32(height) + rgb8) +
                              chunk("IEND", "");
    return fixtures::writeFile(path, bytes) ? path : "";
}

// The start of a baseline JPEG of width x height: its frame header and no
// picture data.
inline std::string jpegHeader(const std::string& path, std::uint16_t width, std::uint16_t height) {
    auto be16 = [](std::uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    const std::string app0 = "\xff\xe0" + be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    const std::string components = std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
    const std::string sof0 = "\xff\xc0" + be16(17) + "\x08" + be16(height) + be16(width) + "\x03" + components;
    return fixtures::writeFile(path, "\xff\xd8" + app0 + sof0 + "\xff\xd9") ? path : "";
}

// Sound only.
inline std::string audioOnly(const std::string& dir) {
    const std::string path = dir + "/audio.mp4";
    return ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac", path}) ? path : "";
}

}  // namespace inputs
