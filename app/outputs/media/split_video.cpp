#include "app/outputs/media/split_video.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "app/outputs/media/run_program.hpp"
#include "common/ordered_parallel.hpp"
#include "common/output_names.hpp"
#include "video/demuxer_name.hpp"

namespace shotscene {
namespace {

// A clip ffmpeg did not make: what the run reports.
struct ClipFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Re-encoding: H.264 at a quality that hides the generation loss, AAC audio.
constexpr const char* kVideoCodec = "libx264";
constexpr const char* kPreset = "veryfast";
constexpr const char* kQuality = "18";
constexpr const char* kAudioCodec = "aac";
// The seek for a re-encoded clip aims half a frame before its first frame:
// ffmpeg then decodes from the key frame before and drops every frame whose
// time is earlier, so the first frame kept is the span's first even when
// timestamps are rounded.
constexpr double kSeekMarginFrames = 0.5;

std::string seconds(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, value));
    return text;
}

double rateOf(const FrameRate& rate) {
    return exactRateKnown(rate) ? static_cast<double>(rate.num) / rate.den
                                : static_cast<double>(rate.decimal);
}

// The last line ffmpeg wrote, which names the problem.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The video frames of a finished clip as ffprobe counts them (one packet a
// frame), or -1 when it cannot be read at all; `why` then says why.
long long clipFrames(const std::string& clip, const SplitOptions& options, std::string& why) {
    // Read as key=value lines: other fields may come with the count (a
    // rotated stream's display matrix adds one to a CSV row); any other
    // line is what ffprobe found wrong, the last one naming it.
    constexpr std::string_view kCountKey = "nb_read_packets=";
    const ProgramResult r = runProgram(
        {options.probeProgram, "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
         "stream=nb_read_packets", "-of", "default=noprint_wrappers=1", "file:" + clip},
        options.children, true);
    if (!r.started) {
        why = "cannot run " + options.probeProgram + ": " + r.output;
        return -1;
    }
    long long frames = -1;
    std::string complaint;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(kCountKey, 0) == 0) {
            const std::string count = line.substr(kCountKey.size());
            char* end = nullptr;
            const long long value = std::strtoll(count.c_str(), &end, 10);
            if (!count.empty() && *end == '\0' && value >= 0) frames = value;
        } else if (!line.empty()) {
            complaint = line;
        }
    }
    if (r.status == 0 && frames >= 0) return frames;
    why = !complaint.empty() ? complaint : options.probeProgram + " cannot read it";
    return -1;
}

// How ffmpeg and ffprobe are to read the video: as the analysis did. Its
// name is its file's name, never a pattern for others.
std::vector<std::string> inputFormatOptions(const std::string& inputFormat) {
    if (inputFormat == video::kPatternDemuxer) return {"-f", inputFormat, "-pattern_type", "none"};
    return {};
}

// ffmpeg's conversion of microseconds into a stream's ticks (av_rescale_q:
// to the nearest, halves away from zero), and back.
long long ticksOf(long long us, const StreamPackets& packets) {
    return std::llround(static_cast<long double>(us) * packets.timeBaseDen /
                        (static_cast<long double>(packets.timeBaseNum) * 1e6L));
}

long double microsecondsOf(long long ticks, const StreamPackets& packets) {
    return static_cast<long double>(ticks) * packets.timeBaseNum * 1e6L / packets.timeBaseDen;
}

// A stream copy read from `readUs` (from the file's start; ffmpeg's input
// -ss) that keeps what is decoded from `keepUs` after it on (the output -ss;
// 0: none), for `seconds` (-t) and at most `frames` video frames (0: no limit).
struct CopyWindow {
    long long readUs = 0;
    long long keepUs = 0;
    double seconds = 0.0;
    long long frames = 0;
};

// The copy of the frames shown from `start` to `end` seconds after the
// first, the last of them from `lastStart`: from the last key frame at or
// before `start`, to `end`. None without key frames.
std::optional<CopyWindow> copyWindow(const StreamPackets& packets, double start, double lastStart, double end,
                                     double fps) {
    // Reading begins this long before the key frame, so that the container's
    // seek lands before its packet (MPEG-TS seeks by time, not to key frames).
    constexpr long long kReadAheadUs = 1000000;
    const std::vector<KeyFrame>& keys = packets.keyFrames;
    if (keys.empty() || packets.timeBaseNum <= 0 || packets.timeBaseDen <= 0) return std::nullopt;
    // Times from the first frame shown, with half a frame's leeway for a
    // frame time that the rate rounds.
    const long double firstUs = microsecondsOf(keys.front().shown, packets);
    const long double halfFrameUs = 0.5e6L / fps;
    auto keyAfter = [&](long double us) {
        return std::upper_bound(keys.begin(), keys.end(), us,
                                [&packets](long double limit, const KeyFrame& k) {
                                    return limit < microsecondsOf(k.shown, packets);
                                });
    };
    const auto after = keyAfter(firstUs + start * 1e6L + halfFrameUs);
    if (after == keys.begin()) return std::nullopt;
    const KeyFrame key = *std::prev(after);
    CopyWindow window;
    const auto keyUs = static_cast<long long>(std::floor(microsecondsOf(key.shown, packets)));
    window.readUs = std::max(0LL, keyUs - kReadAheadUs - packets.fileStartUs);
    // Where ffmpeg's read starts in ticks. Of what follows, a copy drops the
    // packets decoded before the output -ss (their times as ffmpeg rounds
    // them to microseconds) and, with -copypriorss 0, those shown before the
    // read starts; it then begins at a key frame. So the clip starts exactly
    // at this one when the output -ss falls after the key frame before it
    // is decoded (it is shown no earlier) and no later than this one is: a
    // microsecond before this one's decoding time, or one after the shown
    // time of the one before where the container gives no decoding time.
    const long long readTick = ticksOf(packets.fileStartUs + window.readUs, packets);
    if (key.decoded)
        window.keepUs = std::llround(microsecondsOf(*key.decoded - readTick, packets)) - 1;
    else if (after - 1 != keys.begin())
        window.keepUs =
            static_cast<long long>(std::ceil(microsecondsOf((after - 2)->shown - readTick, packets))) + 1;
    window.keepUs = std::max(0LL, window.keepUs);
    window.seconds = static_cast<double>(
        (firstUs + end * 1e6L - microsecondsOf(readTick, packets) - window.keepUs) / 1e6L);
    // The clip's frames end with the last packet of its last frame or one
    // before it: the time alone (ffmpeg's -t counts decoding times) would
    // take in the B-frames after it. Reordering spans less than a second.
    const long double lastUs = firstUs + lastStart * 1e6L + halfFrameUs;
    long long lastPacket = -1;
    for (std::size_t i = static_cast<std::size_t>(key.packet); i < packets.shownTimes.size(); ++i) {
        const long double shownUs = microsecondsOf(packets.shownTimes[i], packets);
        if (shownUs < lastUs) lastPacket = static_cast<long long>(i);
        if (shownUs > lastUs + 1e6L) break;
    }
    if (lastPacket >= key.packet) window.frames = lastPacket - key.packet + 1;
    return window;
}

// The packets of stream `stream` of `video`, as ffprobe lists them; none
// when it cannot (a copy then starts where ffmpeg's seek lands).
StreamPackets packetsOf(const std::string& video, int stream, const std::vector<std::string>& inputFormat,
                        const SplitOptions& options) {
    std::vector<std::string> argv = {options.probeProgram,
                                     "-v",
                                     "error",
                                     "-select_streams",
                                     std::to_string(stream),
                                     "-show_entries",
                                     "packet=pts,dts,flags:stream=time_base:format=start_time",
                                     "-of",
                                     "default=noprint_wrappers=1"};
    argv.insert(argv.end(), inputFormat.begin(), inputFormat.end());
    argv.push_back("file:" + video);
    const ProgramResult r = runProgram(argv, options.children, true);
    StreamPackets packets;
    if (!r.started || r.status != 0) return packets;
    auto number = [](const std::string& text, long long& value) {
        char* end = nullptr;
        value = std::strtoll(text.c_str(), &end, 10);
        return !text.empty() && *end == '\0';
    };
    long long pts = 0, dts = 0, packet = 0;
    bool havePts = false, haveDts = false;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "pts") {
            havePts = number(value, pts);
        } else if (key == "dts") {
            haveDts = number(value, dts);
        } else if (key == "flags") {
            // A packet's fields end with its flags: "K" a key frame, "D" one
            // the container discards (before an edit list's start).
            if ((havePts || haveDts) && value.find('D') == std::string::npos) {
                if (value.find('K') != std::string::npos)
                    packets.keyFrames.push_back({havePts ? pts : dts,
                                                 haveDts ? std::optional<long long>(dts) : std::nullopt,
                                                 packet});
                packets.shownTimes.push_back(havePts ? pts : dts);
                ++packet;
            }
            havePts = haveDts = false;
        } else if (key == "time_base") {
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos || !number(value.substr(0, slash), packets.timeBaseNum) ||
                !number(value.substr(slash + 1), packets.timeBaseDen))
                packets.timeBaseNum = packets.timeBaseDen = 0;
        } else if (key == "start_time") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (!value.empty() && *end == '\0') packets.fileStartUs = std::llround(seconds * 1e6);
        }
    }
    std::sort(packets.keyFrames.begin(), packets.keyFrames.end(),
              [](const KeyFrame& a, const KeyFrame& b) { return a.shown < b.shown; });
    return packets;
}

}  // namespace

std::vector<SplitClip> plannedClips(const StageResults& analysis, const std::string& prefix,
                                    const SplitOptions& options) {
    std::vector<SplitClip> clips;
    auto add = [&](int first, int last, std::size_t count) {
        const int width = std::max(kNumberDigits, digitCount(static_cast<long long>(count)));
        clips.push_back({first, last,
                         clipPath(prefix, options.scenes, static_cast<long long>(clips.size()) + 1, width)});
    };
    if (options.scenes)
        for (const scenes::Scene& s : analysis.scenes) add(s.first, s.last, analysis.scenes.size());
    else
        for (const shots::ShotRecord& s : analysis.shots.shots) add(s.first, s.last, analysis.shots.shots.size());
    return clips;
}

std::vector<std::string> splitCommand(const std::string& video, const SplitClip& clip,
                                      const FrameRate& rate, const SplitOptions& options) {
    const int frames = clip.last - clip.first + 1;
    // Seconds a frame lasts and where the clip starts and ends: by the rate,
    // or on variable-rate video by the frames' own timestamps.
    double fps = rateOf(rate);
    double start = (clip.first - 1) / fps;
    double length = frames / fps;
    double lastStart = start + (frames - 1) / fps;
    if (rate.timestamps != nullptr) {
        start = rate.timestamps->frameStart(clip.first);
        length = rate.timestamps->frameEnd(clip.last) - start;
        lastStart = rate.timestamps->frameStart(clip.last);
        const double firstFrame = rate.timestamps->frameEnd(clip.first) - start;
        if (firstFrame > 0.0) fps = 1.0 / firstFrame;
    }
    // The frames the shots count are those of the analysed stream, which
    // need not be the file's first (a small preview track can come first).
    const std::string videoMap =
        options.videoStream >= 0 ? "0:" + std::to_string(options.videoStream) : "0:v:0";
    std::vector<std::string> argv = {options.program, "-nostdin", "-hide_banner", "-v", "error", "-y"};
    const std::vector<std::string> inputFormat = inputFormatOptions(options.inputFormat);
    const std::optional<CopyWindow> window =
        options.streamCopy ? copyWindow(options.packets, start, lastStart, start + length, fps)
                           : std::nullopt;
    if (window) {
        argv.insert(argv.end(), {"-ss", seconds(static_cast<double>(window->readUs) / 1e6)});
        argv.insert(argv.end(), inputFormat.begin(), inputFormat.end());
        argv.insert(argv.end(), {"-i", "file:" + video});
        if (window->keepUs > 0)
            argv.insert(argv.end(), {"-ss", seconds(static_cast<double>(window->keepUs) / 1e6)});
        if (window->frames > 0) argv.insert(argv.end(), {"-frames:v", std::to_string(window->frames)});
        argv.insert(argv.end(), {"-t", seconds(window->seconds), "-map", videoMap, "-map", "0:a?", "-c",
                                 "copy", "-copypriorss", "0", "-avoid_negative_ts", "make_zero"});
    } else if (options.streamCopy) {
        argv.insert(argv.end(), {"-ss", seconds(start)});
        argv.insert(argv.end(), inputFormat.begin(), inputFormat.end());
        argv.insert(argv.end(), {"-i", "file:" + video, "-t", seconds(length), "-map", videoMap, "-map",
                                 "0:a?", "-c", "copy", "-avoid_negative_ts", "make_zero"});
    } else {
        if (clip.first > 1)
            argv.insert(argv.end(), {"-ss", seconds(start - kSeekMarginFrames / fps)});
        // The frame count ends the video; the duration, the audio, which
        // starts with the seek half a frame early and so runs on as long.
        argv.insert(argv.end(), inputFormat.begin(), inputFormat.end());
        argv.insert(argv.end(), {"-i", "file:" + video, "-map", videoMap, "-map", "0:a?",
                                 "-frames:v", std::to_string(frames), "-t",
                                 seconds(length + (clip.first > 1 ? kSeekMarginFrames : 0.0) / fps),
                                 // One frame out for every frame in: none
                                 // repeated or dropped to even out the rate.
                                 "-fps_mode", "passthrough", "-c:v", kVideoCodec, "-preset", kPreset,
                                 "-crf", kQuality, "-c:a", kAudioCodec});
    }
    if (options.threadsPerClip > 0) {
        const std::string threads = std::to_string(options.threadsPerClip);
        // Before the input for its decoder, before the output for the encoder.
        const auto input = std::find(argv.begin(), argv.end(), "-i");
        argv.insert(input, {"-threads", threads});
        argv.insert(argv.end(), {"-threads", threads});
    }
    argv.push_back("file:" + clip.path);
    return argv;
}

void shareThreads(int threads, std::size_t clips, SplitOptions& options) {
    const int budget = std::max(1, threads);
    options.jobs = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(budget, clips)));
    options.threadsPerClip = std::max(1, budget / options.jobs);
}

std::string splitVideo(const StageResults& analysis, const std::vector<SplitClip>& clips,
                       const SplitOptions& options, const std::function<void()>& onClip) {
    const FrameRate rate = frameRateOf(analysis.shots);
    SplitOptions cutOptions = options;
    cutOptions.videoStream = analysis.shots.video.streamIndex;
    cutOptions.inputFormat = video::demuxerName(analysis.videoPath);
    if (options.streamCopy && cutOptions.videoStream >= 0)
        cutOptions.packets = packetsOf(analysis.videoPath, cutOptions.videoStream,
                                       inputFormatOptions(cutOptions.inputFormat), options);
    auto cut = [&](const SplitClip& clip) -> std::string {
        const ProgramResult r =
            runProgram(splitCommand(analysis.videoPath, clip, rate, cutOptions), options.children);
        if (!r.started)
            return "cannot make \"" + clip.path + "\": cannot run " + options.program + ": " + r.output +
                   " (--split-video needs the ffmpeg program; install the ffmpeg package)";
        if (r.status != 0) {
            const std::string message = lastLine(r.output);
            return "ffmpeg failed to make \"" + clip.path + "\" (exit status " +
                   std::to_string(r.status) + ")" + (message.empty() ? "" : ": " + message);
        }
        // A re-encoded clip holds exactly its span's frames; a stream copy
        // starts at the key frame before, so it holds at least one.
        std::string why;
        const long long frames = clipFrames(clip.path, options, why);
        const long long wanted = clip.last - clip.first + 1;
        if (frames < 0)
            return "ffmpeg reported \"" + clip.path + "\" made, but it cannot be read (" + why +
                   "); a full disk can do this";
        if (options.streamCopy ? frames < 1 : frames != wanted)
            return "ffmpeg reported \"" + clip.path + "\" made, but it holds " + std::to_string(frames) +
                   " frames of " + std::to_string(wanted) + "; a full disk can do this";
        return "";
    };
    // The first failure in clip order is the one reported; no clip after it
    // is started.
    std::mutex progressMutex;
    try {
        orderedParallelFor(clips.size(), options.jobs, [&](std::size_t index) {
            const std::string failure = cut(clips[index]);
            if (!failure.empty()) throw ClipFailed(failure);
            std::lock_guard lock(progressMutex);
            if (onClip) onClip();
        });
    } catch (const ClipFailed& failure) {
        return failure.what();
    }
    return "";
}

}  // namespace shotscene
