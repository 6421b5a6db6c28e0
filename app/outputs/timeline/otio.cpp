// OpenTimelineIO's JSON: a Timeline.1 whose Stack.1 holds one video Track.1
// of Clip.2 items, one per shot, each naming the analysed file through an
// ExternalReference.1, with a Transition.1 (SMPTE_Dissolve) between the clips
// of every verified gradual transition. Scenes are Marker.1 items on the
// track. Times are RationalTime.1 frame counts at the timeline's rate (see
// timeline.hpp). Every
// object carries all the fields of its schema version; these versions load
// in every OpenTimelineIO release since clips gained several references.
#include "app/outputs/timeline/otio.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outputs/timeline/timeline.hpp"
#include "common/base_name.hpp"
#include "common/output_file.hpp"
#include "common/percent_encoding.hpp"

namespace shotscene {
namespace {

using json = nlohmann::ordered_json;

constexpr int kIndent = 4;
constexpr const char* kMediaKey = "DEFAULT_MEDIA";
constexpr const char* kSceneColour = "GREEN";

json rationalTime(long long frames, double rate) {
    return {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", static_cast<double>(frames)}};
}

json timeRange(long long start, long long duration, double rate) {
    return {{"OTIO_SCHEMA", "TimeRange.1"},
            {"duration", rationalTime(duration, rate)},
            {"start_time", rationalTime(start, rate)}};
}

// The fields every item (clip, track, stack) carries.
json item(const char* schema, const std::string& name, json sourceRange) {
    return {{"OTIO_SCHEMA", schema},    {"metadata", json::object()}, {"name", name},
            {"source_range", std::move(sourceRange)}, {"effects", json::array()},
            {"markers", json::array()}, {"enabled", true}};
}

json clipJson(const TimelineClip& clip, int number, const std::string& name, const json& media,
              double rate) {
    json c = item("Clip.2", name + " shot " + std::to_string(number),
                  timeRange(clip.start, clip.end - clip.start, rate));
    c["media_references"] = {{kMediaKey, media}};
    c["active_media_reference_key"] = kMediaKey;
    return c;
}

json transitionJson(const TimelineClip& clip, double rate) {
    return {{"OTIO_SCHEMA", "Transition.1"},
            {"metadata", json::object()},
            {"name", "gradual transition"},
            {"in_offset", rationalTime(clip.inLength, rate)},
            {"out_offset", rationalTime(clip.outLength, rate)},
            {"transition_type", "SMPTE_Dissolve"}};
}

// Marker.1 calls its range "range"; every release upgrades it as it reads
// it (Marker.2 renamed the key, and the release that brought Marker.3 also
// runs that renaming on a Marker.2, which would lose the range).
json sceneMarker(const scenes::Scene& scene, std::size_t number, const FrameRate& timeline) {
    const double rate = framesPerSecond(timeline);
    const long long start = timelinePosition(scene.first, timeline);
    return {{"OTIO_SCHEMA", "Marker.1"},
            {"metadata", json::object()},
            {"name", "Scene " + std::to_string(number)},
            {"color", kSceneColour},
            {"range", timeRange(start, timelinePosition(scene.last + 1, timeline) - start, rate)}};
}

}  // namespace

std::string fileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string text = (ec ? std::filesystem::path(path) : absolute.lexically_normal()).string();
    return "file://" + percentEncodedPath(text);
}

std::string writeOtio(const std::string& path, const StageResults& analysis) {
    const shots::ShotRun& run = analysis.shots;
    const FrameRate timeline = timelineRate(run);
    const double rate = framesPerSecond(timeline);
    const std::string name = fileNameOf(videoBaseName(analysis.videoPath));
    const json media = {
        {"OTIO_SCHEMA", "ExternalReference.1"},
        {"metadata", json::object()},
        {"name", fileNameOf(analysis.videoPath)},
        {"available_range", timeRange(0, timelinePosition(run.frameCount + 1, timeline), rate)},
        {"available_image_bounds", nullptr},
        {"target_url", fileUrl(analysis.videoPath)}};

    json children = json::array();
    const std::vector<TimelineClip> clips = timelineClips(run);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (clips[i].inFrames + clips[i].outFrames > 0) children.push_back(transitionJson(clips[i], rate));
        children.push_back(clipJson(clips[i], static_cast<int>(i) + 1, name, media, rate));
    }
    json track = item("Track.1", "Shots", nullptr);
    for (std::size_t i = 0; i < analysis.scenes.size(); ++i)
        track["markers"].push_back(sceneMarker(analysis.scenes[i], i + 1, timeline));
    track["children"] = std::move(children);
    track["kind"] = "Video";

    json stack = item("Stack.1", "tracks", nullptr);
    stack["children"] = json::array({std::move(track)});
    const json document = {{"OTIO_SCHEMA", "Timeline.1"},
                           {"metadata", json::object()},
                           {"name", name},
                           {"global_start_time", rationalTime(0, rate)},
                           {"tracks", std::move(stack)}};

    // A file name need not be valid UTF-8; such bytes become U+FFFD.
    const std::string text =
        document.dump(kIndent, ' ', false, json::error_handler_t::replace) + "\n";
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fwrite(text.data(), 1, text.size(), file.get());
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
