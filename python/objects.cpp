#include "python/objects.hpp"

#include <cstdlib>

namespace shotscene::python {
namespace {

using json = nlohmann::ordered_json;

std::optional<double> seconds(const json& entry, const char* key) {
    const json& value = entry.at(key);
    if (value.is_null()) return std::nullopt;
    return value.get<double>();
}

std::optional<Transition> transitionOf(const json& entry) {
    const auto found = entry.find("transition");
    if (found == entry.end() || found->is_null()) return std::nullopt;
    return Transition{found->at("first_frame").get<int>(), found->at("last_frame").get<int>(),
                      seconds(*found, "start_seconds"), seconds(*found, "end_seconds")};
}

Span spanOf(const json& entry) {
    Span span;
    span.number = entry.at("number").get<int>();
    span.first = entry.at("first_frame").get<int>();
    span.last = entry.at("last_frame").get<int>();
    span.keyframes = entry.at("keyframes").get<std::vector<int>>();
    span.startSeconds = seconds(entry, "start_seconds");
    span.endSeconds = seconds(entry, "end_seconds");
    return span;
}

}  // namespace

Objects objectsOf(const json& document) {
    Objects objects;
    const json& video = document.at("video");
    objects.video.path = video.at("path").get<std::string>();
    objects.video.frameCount = video.at("frame_count").get<int>();
    const json& fraction = video.at("frame_rate_fraction");
    if (fraction.is_string()) {
        const std::string text = fraction.get<std::string>();
        const std::size_t slash = text.find('/');
        objects.video.rateNum = std::atoll(text.substr(0, slash).c_str());
        objects.video.rateDen = std::atoll(text.substr(slash + 1).c_str());
    }
    if (video.at("frame_rate").is_number()) objects.video.rateDecimal = video.at("frame_rate").get<double>();
    objects.video.width = video.at("width").get<int>();
    objects.video.height = video.at("height").get<int>();
    if (video.at("timing").is_string()) objects.video.timing = video.at("timing").get<std::string>();

    for (const json& entry : document.at("shots")) {
        Span shot = spanOf(entry);
        shot.beginsWith = entry.at("begins_with").get<std::string>();
        shot.transition = transitionOf(entry);
        objects.shots.push_back(std::move(shot));
    }
    for (const json& entry : document.at("scenes")) {
        Span scene = spanOf(entry);
        scene.firstShot = entry.at("first_shot").get<int>();
        scene.lastShot = entry.at("last_shot").get<int>();
        if (entry.contains("confidence")) scene.confidence = entry.at("confidence").get<double>();
        // A scene begins as its first shot does.
        const std::size_t first = static_cast<std::size_t>(scene.firstShot - 1);
        if (first < objects.shots.size()) {
            scene.beginsWith = objects.shots[first].beginsWith;
            scene.transition = objects.shots[first].transition;
        }
        objects.scenes.push_back(std::move(scene));
    }
    return objects;
}

}  // namespace shotscene::python
