// The analysis as JSON. Times are null when the video reports no usable
// frame rate; a one-shot scene lists its three keyframes only. A shot that
// begins with a gradual transition names the transition's frames.
#include "app/outputs/json_export.hpp"

#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/output_file.hpp"
#include "common/percent_encoding.hpp"
#include "common/subtitles.hpp"
#include "app/outputs/frame_time.hpp"

namespace shotscene {
namespace {

// Keys stay in the order written, which reads better than sorted.
using json = nlohmann::ordered_json;

constexpr int kIndent = 2;

// A float as the shortest decimal that reads back as it: 29.97f gives 29.97,
// not 29.969999313354492.
double shortestDecimal(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

// Seconds to the microsecond (cut, as every written time): finer than any
// frame, without the float frame rate's noise in the last digits.
double writtenSeconds(const FrameTime& time) {
    constexpr double kPerSecond = 1e6;
    return static_cast<double>(time.microseconds) / kPerSecond;
}

void putTimes(json& entry, int first, int last, const FrameRate& rate) {
    const std::optional<SpanTimes> times = spanTimes(first, last, rate);
    entry["start_seconds"] = times ? json(writtenSeconds(times->start)) : json(nullptr);
    entry["start_timecode"] = times ? json(times->start.timecode) : json(nullptr);
    entry["end_seconds"] = times ? json(writtenSeconds(times->end)) : json(nullptr);
    entry["end_timecode"] = times ? json(times->end.timecode) : json(nullptr);
    entry["length_seconds"] = times ? json(writtenSeconds(times->length)) : json(nullptr);
}

// "30000/1001", or null when the reader gives no usable fraction.
json rateFraction(const FrameRate& rate) {
    if (!exactRateKnown(rate)) return nullptr;
    return std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// The frames of the gradual transition before the shot that begins after
// `boundary`, with their times: what an editor needs to rebuild it.
json transitionJson(const shots::ShotRun& run, int boundary) {
    for (const shots::GradualTransition& t : run.transitions) {
        if (t.boundary != boundary) continue;
        json entry = {{"first_frame", t.first}, {"last_frame", t.last}, {"length", t.last - t.first + 1}};
        putTimes(entry, t.first, t.last, frameRateOf(run));
        return entry;
    }
    return nullptr;
}

bool validUtf8(const std::string& text) {
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

json videoJson(const StageResults& a) {
    const shots::ShotRun& run = a.shots;
    json video = {{"path", a.videoPath}};
    // A name that is not UTF-8 cannot be a JSON string as it is: its bytes
    // go percent-encoded, which Python turns back into the name.
    if (!validUtf8(a.videoPath)) video["path_bytes"] = percentEncodedBytes(a.videoPath);
    video.update(json{
        {"frame_count", run.frameCount},
        {"frame_rate", frameRateUsable(run.frameRate) ? json(shortestDecimal(run.frameRate)) : json(nullptr)},
        {"frame_rate_fraction", rateFraction(frameRateOf(run))},
        // Where the times come from: the constant rate, or the frames'
        // own timestamps on variable-rate video.
        {"timing", !run.timing.usable()          ? json(nullptr)
                   : run.timing.usesTimestamps() ? json("timestamps")
                                                 : json("constant")},
        {"width", shots::pictureWidth(run)},
        {"height", shots::pictureHeight(run)}});
    return video;
}

json shotsJson(const StageResults& a) {
    const shots::ShotRun& run = a.shots;
    const std::vector<ShotStart> starts = shotStarts(run);
    json list = json::array();
    for (std::size_t i = 0; i < run.shots.size(); ++i) {
        const shots::ShotRecord& s = run.shots[i];
        json entry = {{"number", i + 1},
                      {"first_frame", s.first},
                      {"last_frame", s.last},
                      {"keyframes", {s.key1, s.key2, s.key3}},
                      {"begins_with", shotStartName(starts[i])}};
        if (starts[i] == ShotStart::Gradual)
            entry["transition"] = transitionJson(run, run.shots[i - 1].last);
        // Why the shot starts a scene or not: distances across its start and
        // within the scenes either side, and the margin against the best
        // grouping (a start's confidence).
        if (a.sceneEvidence != nullptr && i > 0 && i < a.sceneEvidence->size()) {
            const scenes::ShotEvidence& e = (*a.sceneEvidence)[i];
            entry["scene_evidence"] = {{"starts_scene", e.startsScene},
                                       {"distance_across", e.across},
                                       {"distance_within", e.within},
                                       {"margin", e.margin}};
        }
        putTimes(entry, s.first, s.last, frameRateOf(run));
        list.push_back(std::move(entry));
    }
    return list;
}

json scenesJson(const StageResults& a) {
    json list = json::array();
    for (std::size_t i = 0; i < a.scenes.size(); ++i) {
        const scenes::Scene& s = a.scenes[i];
        json entry = {{"number", i + 1},
                      {"first_frame", s.first},
                      {"last_frame", s.last},
                      {"first_shot", s.firstShot + 1},
                      {"last_shot", s.lastShot + 1},
                      {"keyframes", sceneKeyframes(s)}};
        // The first scene starts with the video, not at a decision.
        if (i > 0) entry["confidence"] = s.confidence;
        putTimes(entry, s.first, s.last, frameRateOf(a.shots));
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::string analysisJson(const StageResults& analysis) {
    const json document = {
        {"video", videoJson(analysis)},
        {"method", methodName(analysis.shots.method)},
        {"shots", shotsJson(analysis)},
        {"scenes", scenesJson(analysis)}};
    // A file name need not be valid UTF-8; such bytes become U+FFFD rather
    // than stopping the export.
    return document.dump(kIndent, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string writeAnalysisJson(const std::string& path, const StageResults& analysis) {
    const std::string text = analysisJson(analysis);
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fwrite(text.data(), 1, text.size(), file.get());
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
