// CMX 3600: a title, the frame-code mode, then events. A cut is one line,
//   001  AX       V     C        00:00:00:00 00:00:03:15 00:00:00:00 00:00:03:15
// (event, reel, channel, transition, source in and out, record in and out,
// every out exclusive). A dissolve is two lines under one event number: the
// outgoing source held at the dissolve's start, then "D" with the dissolve's
// length in frames and the incoming source from there. The source is the
// analysed file (reel AX, the name for a source without a tape), named by a
// FROM CLIP NAME comment; source and record times are the same.
#include "app/outputs/timeline/edl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/outputs/timeline/timeline.hpp"
#include "common/base_name.hpp"
#include "common/output_file.hpp"

namespace shotscene {
namespace {

constexpr const char* kReel = "AX";
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
// Drop-frame timecode skips frame labels 0 and 1 (0 to 3 at 59.94) at the
// start of every minute except every tenth.
constexpr int kDropGroupMinutes = 10;
constexpr int kDropFramesPerFifteen = 15;  // labels dropped: frames per second / 15
constexpr int kNtscDenominator = 1001;
constexpr double kNtscTolerance = 0.01;

std::string fileName(const std::string& path) {
    const std::size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void writeLine(std::FILE* file, int event, const char* transition, int length, long long sourceIn,
               long long sourceOut, const TimecodeBase& base) {
    char duration[16] = "   ";
    if (length > 0) std::snprintf(duration, sizeof duration, "%03d", length);
    const std::string in = smpteTimecode(sourceIn, base);
    const std::string out = smpteTimecode(sourceOut, base);
    std::fprintf(file, "%03d  %-8s V     %-4s %s %s %s %s %s\n", event, kReel, transition, duration,
                 in.c_str(), out.c_str(), in.c_str(), out.c_str());
}

}  // namespace

TimecodeBase timecodeBase(const FrameRate& rate) {
    const bool exact = exactRateKnown(rate);
    const double fps = exact ? static_cast<double>(rate.num) / rate.den
                             : static_cast<double>(rate.decimal);
    TimecodeBase base;
    base.framesPerSecond = std::max(1, static_cast<int>(std::lround(fps)));
    // The NTSC rates are N x 1000/1001; a decimal rate counts as one when it
    // is that within a hundredth of a frame per second.
    const bool ntsc = exact ? rate.den == kNtscDenominator && rate.num % 1000 == 0
                            : std::abs(fps * kNtscDenominator / 1000.0 - base.framesPerSecond) <
                                      kNtscTolerance &&
                                  std::abs(fps - base.framesPerSecond) > kNtscTolerance;
    base.dropFrame = ntsc && (base.framesPerSecond == 30 || base.framesPerSecond == 60);
    return base;
}

std::string smpteTimecode(long long frames, const TimecodeBase& base) {
    const long long fps = base.framesPerSecond;
    long long label = frames;
    if (base.dropFrame) {
        const long long dropped = fps / kDropFramesPerFifteen;
        const long long perMinute = fps * kSecondsPerMinute - dropped;
        const long long perGroup = fps * kSecondsPerMinute * kDropGroupMinutes -
                                   dropped * (kDropGroupMinutes - 1);
        const long long groups = frames / perGroup;
        const long long rest = frames % perGroup;
        label += dropped * (kDropGroupMinutes - 1) * groups;
        if (rest >= dropped) label += dropped * ((rest - dropped) / perMinute);
    }
    const long long seconds = label / fps;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld",
                  seconds / (kSecondsPerMinute * kMinutesPerHour),
                  seconds / kSecondsPerMinute % kMinutesPerHour, seconds % kSecondsPerMinute,
                  base.dropFrame ? ';' : ':', label % fps);
    return text;
}

std::string writeEdl(const std::string& path, const Analysis& analysis) {
    const FrameRate rate = frameRateOf(analysis.shots);
    const TimecodeBase base = timecodeBase(rate);
    const std::vector<TimelineClip> clips = timelineClips(analysis.shots);
    const std::string clipName = fileName(analysis.videoPath);

    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fprintf(file.get(), "TITLE: %s\nFCM: %s\n", fileName(videoBaseName(analysis.videoPath)).c_str(),
                 base.dropFrame ? "DROP FRAME" : "NON-DROP FRAME");
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const int event = static_cast<int>(i) + 1;
        // An event starts where the dissolve into it starts and ends where
        // the dissolve out of it starts; the record side stays continuous.
        const long long start = clips[i].first - 1 - clips[i].inFrames;
        const long long end = i + 1 < clips.size() ? clips[i + 1].first - 1 - clips[i + 1].inFrames
                                                   : clips[i].last;
        const int dissolve = clips[i].inFrames + clips[i].outFrames;
        std::fputc('\n', file.get());
        if (dissolve > 0) {
            writeLine(file.get(), event, "C", 0, start, start, base);
            writeLine(file.get(), event, "D", dissolve, start, end, base);
            std::fprintf(file.get(), "* FROM CLIP NAME: %s\n* TO CLIP NAME: %s\n", clipName.c_str(),
                         clipName.c_str());
        } else {
            writeLine(file.get(), event, "C", 0, start, end, base);
            std::fprintf(file.get(), "* FROM CLIP NAME: %s\n", clipName.c_str());
        }
    }
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
