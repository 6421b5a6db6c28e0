// Comma-separated rows; every field is a number or a timecode, so nothing
// needs quoting. Times are left empty when the video reports no usable frame
// rate, and so are the keyframe columns a one-shot scene has no frame for
// and the first scene's confidence (it starts with the video).
#include "app/outputs/csv_export.hpp"

#include <cstdio>
#include <vector>

#include "common/output_file.hpp"
#include "app/outputs/frame_time.hpp"

namespace shotscene {
namespace {

// Nine columns in the order writeRow fills them: three calls of writeFrameFields, for start, end
// and length. A change here needs the same change there.
constexpr const char* kSpanColumns =
    "Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,End Time (seconds),"
    "Length (frames),Length (timecode),Length (seconds)";
constexpr int kShotKeyframeColumns = 3;
constexpr int kSceneKeyframeColumns = 5;

// frames,timecode,seconds for one end of a span or its length.
void writeFrameFields(std::FILE* file, int frames, const FrameTime* time) {
    constexpr long long kMicrosecondsPerMillisecond = 1000;
    constexpr long long kMillisecondsPerSecond = 1000;
    // Whole milliseconds by integer division, cut off and not rounded: 1234567 microseconds become
    // 1234, printed as 1.234. Integers also keep the decimal point independent of the locale.
    const long long ms = time != nullptr ? time->microseconds / kMicrosecondsPerMillisecond : 0;
    if (time != nullptr)
        std::fprintf(file, "%d,%s,%lld.%03lld", frames, time->timecode.c_str(),
                     ms / kMillisecondsPerSecond, ms % kMillisecondsPerSecond);
    else
        std::fprintf(file, "%d,,", frames);
}

// Writes one line with the same number of fields whatever is missing, so the columns stay under
// their headings. `confidence` is read only for scene rows.
void writeRow(std::FILE* file, std::size_t number, int first, int last, const FrameRate& rate,
              const std::vector<int>& keyframes, int keyframeColumns, const double* confidence = nullptr) {
    const std::optional<SpanTimes> times = spanTimes(first, last, rate);
    std::fprintf(file, "%zu,", number);
    writeFrameFields(file, first, times ? &times->start : nullptr);
    std::fputc(',', file);
    writeFrameFields(file, last, times ? &times->end : nullptr);
    std::fputc(',', file);
    // Both ends belong to the span, hence the + 1: frames 10 to 12 are 3 frames.
    writeFrameFields(file, last - first + 1, times ? &times->length : nullptr);
    // Missing keyframes still get their comma: a scene with three of them is followed by two empty
    // fields.
    for (int k = 0; k < keyframeColumns; ++k) {
        if (k < static_cast<int>(keyframes.size()))
            std::fprintf(file, ",%d", keyframes[static_cast<std::size_t>(k)]);
        else
            std::fputc(',', file);
    }
    // The keyframe count doubles as the mark of a scene row, here and in writeHeader. Giving shots
    // five keyframe columns would therefore add a confidence column to them too.
    if (keyframeColumns == kSceneKeyframeColumns) {
        std::fputc(',', file);
        if (confidence != nullptr) std::fprintf(file, "%.4f", *confidence);
    }
    std::fputc('\n', file);
}

void writeHeader(std::FILE* file, const char* numberColumn, int keyframeColumns) {
    std::fprintf(file, "%s,%s", numberColumn, kSpanColumns);
    for (int k = 1; k <= keyframeColumns; ++k) std::fprintf(file, ",Keyframe %d", k);
    if (keyframeColumns == kSceneKeyframeColumns) std::fputs(",Confidence", file);
    std::fputc('\n', file);
}

}  // namespace

std::string writeShotsCsv(const std::string& path, const StageResults& analysis) {
    // Binary mode keeps the line ends as a bare '\n' on Windows as well.
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    writeHeader(file.get(), "Shot Number", kShotKeyframeColumns);
    const std::vector<shots::ShotRecord>& list = analysis.shots.shots;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const shots::ShotRecord& s = list[i];
        writeRow(file.get(), i + 1, s.first, s.last, frameRateOf(analysis.shots),
                 {s.key1, s.key2, s.key3}, kShotKeyframeColumns);
    }
    // Success is reported only after commit, so a failure while finishing the file still reaches
    // the caller as a message.
    return file.commit() ? "" : file.error();
}

std::string writeScenesCsv(const std::string& path, const StageResults& analysis) {
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    writeHeader(file.get(), "Scene Number", kSceneKeyframeColumns);
    for (std::size_t i = 0; i < analysis.scenes.size(); ++i) {
        const scenes::Scene& s = analysis.scenes[i];
        // sceneKeyframes drops the zeros first, so writeRow leaves those columns empty instead of
        // printing frame 0.
        writeRow(file.get(), i + 1, s.first, s.last, frameRateOf(analysis.shots), sceneKeyframes(s),
                 kSceneKeyframeColumns, i > 0 ? &s.confidence : nullptr);
    }
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
