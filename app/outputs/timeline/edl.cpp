// CMX 3600: a title, the frame-code mode, then events. A cut is one line,
//   001  AX       V     C        00:00:00:00 00:00:03:15 00:00:00:00 00:00:03:15
// (event, reel, channel, transition, source in and out, record in and out,
// every out exclusive). A dissolve is two lines under one event number: the
// outgoing source held at the dissolve's start, then "D" with the dissolve's
// length in frames and the incoming source from there. The source is the
// analysed file (reel AX, the name for a source without a tape), named by a
// FROM CLIP NAME comment; source and record times are the same, counted on
// the timeline's rate (see timeline.hpp).
#include "app/outputs/timeline/edl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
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

// A name as an EDL line may hold it: printable ASCII only, as CMX 3600
// readers expect, so that no line break in a file name can start a line of
// its own. Each other character (a UTF-8 sequence counts as one, a byte
// that is none as one) becomes '_'.
std::string edlName(const std::string& name) {
    constexpr unsigned char kFirstPrintable = 0x20, kLastPrintable = 0x7e;
    constexpr unsigned char kContinuationMask = 0xc0, kContinuation = 0x80;
    std::string safe;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= kFirstPrintable && c <= kLastPrintable) {
            safe += static_cast<char>(c);
            continue;
        }
        safe += '_';
        // The rest of a UTF-8 sequence goes with its lead byte.
        const int extra = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : 0;
        for (int k = 0; k < extra && i + 1 < name.size() &&
                        (static_cast<unsigned char>(name[i + 1]) & kContinuationMask) == kContinuation;
             ++k)
            ++i;
    }
    return safe;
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

std::string rateEdlReadersLack(const FrameRate& rate) {
    // The SMPTE rates as fractions; a decimal rate within this of one is it.
    constexpr std::pair<int, int> kSmpteRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                                   {48000, 1001}, {48, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    constexpr double kDecimalTolerance = 0.001;
    const bool exact = exactRateKnown(rate);
    const double fps = exact ? static_cast<double>(rate.num) / rate.den : static_cast<double>(rate.decimal);
    for (const auto& [num, den] : kSmpteRates) {
        if (exact ? static_cast<long long>(rate.num) * den == static_cast<long long>(num) * rate.den
                  : std::abs(fps - static_cast<double>(num) / den) < kDecimalTolerance)
            return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g fps", fps);
    return text;
}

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

std::string writeEdl(const std::string& path, const StageResults& analysis) {
    const TimecodeBase base = timecodeBase(timelineRate(analysis.shots));
    const std::vector<TimelineClip> clips = timelineClips(analysis.shots);
    const std::string clipName = edlName(fileNameOf(analysis.videoPath));

    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fprintf(file.get(), "TITLE: %s\nFCM: %s\n",
                 edlName(fileNameOf(videoBaseName(analysis.videoPath))).c_str(),
                 base.dropFrame ? "DROP FRAME" : "NON-DROP FRAME");
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const int event = static_cast<int>(i) + 1;
        // An event starts where the dissolve into it starts and ends where
        // the dissolve out of it starts; the record side stays continuous.
        const long long start = clips[i].start - clips[i].inLength;
        const long long end =
            i + 1 < clips.size() ? clips[i + 1].start - clips[i + 1].inLength : clips[i].end;
        const int dissolve = static_cast<int>(clips[i].inLength + clips[i].outLength);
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
