#include "common/subtitles.hpp"

#include <cmath>
#include <cstdlib>

namespace shotscene {

bool frameRateUsable(float frameRate) {
    return std::isfinite(frameRate) && frameRate > 0.0f && frameRate <= kMaxFrameRate;
}

namespace {

// Hours and minutes: two digits at least, more when the value needs them.
void writeField(std::FILE* file, int value) {
    if (value < 10)
        std::fprintf(file, "%d%d%s", 0, value, ":");
    else
        std::fprintf(file, "%d%s", value, ":");
}

}  // namespace

void writeSubtitleTime(std::FILE* file, double framePosition, float frameRate,
                       const char* terminator) {
    writeSubtitleSeconds(file, framePosition / static_cast<double>(frameRate), terminator);
}

void writeSubtitleSeconds(std::FILE* file, double t, const char* terminator) {
    int hours = static_cast<int>(std::floor(static_cast<float>(t / 3600.0)));
    int minutes = static_cast<int>(std::floor(static_cast<float>(t / 60.0)));
    const float seconds = static_cast<float>(t - 60.0 * minutes);

    // The seconds are printed with three decimals. A value just below 10 or
    // 60 can round up to "10.000" or "60.000"; deciding the leading zero and
    // the minute from the printed value keeps the field two digits wide and
    // below 60 (a value a hair below zero prints as zero).
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.3f", static_cast<double>(seconds));
    double shown = std::strtod(printed, nullptr);
    if (shown <= 0.0) {
        std::snprintf(printed, sizeof printed, "%.3f", 0.0);
        shown = 0.0;
    } else if (shown >= 60.0) {
        std::snprintf(printed, sizeof printed, "%.3f", 0.0);
        shown = 0.0;
        ++minutes;
        if (minutes - 60 * hours >= 60) ++hours;
    }

    writeField(file, hours);
    writeField(file, minutes - 60 * hours);
    if (shown < 10.0)
        std::fprintf(file, "%d%s%s", 0, printed, terminator);
    else
        std::fprintf(file, "%s%s", printed, terminator);
}

const std::string& SubtitleLabels::next(int n) {
    if ((n - 1) % 5 == 0) text_.clear();
    text_ += word_;
    text_ += std::to_string(n);
    text_ += ' ';
    return text_;
}

void writeSubtitleEntry(std::FILE* file, int n, double startFrame, double endFrame,
                        float frameRate, SubtitleLabels& labels) {
    std::fprintf(file, "%d\n", n);
    writeSubtitleTime(file, startFrame, frameRate, " --> ");
    writeSubtitleTime(file, endFrame, frameRate, "\n");
    std::fprintf(file, "%s\n\n", labels.next(n).c_str());
}

void writeSubtitleTime(std::FILE* file, double framePosition, const FrameTiming& timing,
                       const char* terminator) {
    if (!timing.usesTimestamps()) {
        writeSubtitleTime(file, framePosition, timing.frameRate(), terminator);
        return;
    }
    writeSubtitleSeconds(file, timing.frameEnd(std::llround(framePosition)), terminator);
}

void writeSubtitleEntry(std::FILE* file, int n, double startFrame, double endFrame,
                        const FrameTiming& timing, SubtitleLabels& labels) {
    std::fprintf(file, "%d\n", n);
    writeSubtitleTime(file, startFrame, timing, " --> ");
    writeSubtitleTime(file, endFrame, timing, "\n");
    std::fprintf(file, "%s\n\n", labels.next(n).c_str());
}

}  // namespace shotscene
