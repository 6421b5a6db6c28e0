#include "app/outputs/media/split_video.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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
    if (rate.timestamps != nullptr) {
        start = rate.timestamps->frameStart(clip.first);
        length = rate.timestamps->frameEnd(clip.last) - start;
        const double firstFrame = rate.timestamps->frameEnd(clip.first) - start;
        if (firstFrame > 0.0) fps = 1.0 / firstFrame;
    }
    // The frames the shots count are those of the analysed stream, which
    // need not be the file's first (a small preview track can come first).
    const std::string videoMap =
        options.videoStream >= 0 ? "0:" + std::to_string(options.videoStream) : "0:v:0";
    std::vector<std::string> argv = {options.program, "-nostdin", "-hide_banner", "-v", "error", "-y"};
    // The video's name is its file's name, never a pattern for others.
    std::vector<std::string> inputFormat;
    if (options.inputFormat == video::kPatternDemuxer)
        inputFormat = {"-f", options.inputFormat, "-pattern_type", "none"};
    if (options.streamCopy) {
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
