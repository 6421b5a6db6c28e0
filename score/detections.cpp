/*
 * Turns a run's output into boundaries, each placed at the last frame of the shot before it.
 * readDetections picks the source and hands its whole text to the matching parser, along with the
 * path for error messages. Both parsers drop the final shot's end, so a video with one shot yields
 * an empty list. Only the JSON export can supply a kind.
 */
#include "score/detections.hpp"
#include "common/output_names.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace score {
namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<Detection> parseShotList(const std::string& text, const std::string& where) {
    std::istringstream lines(text);
    std::string line;
    std::vector<int> lasts;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Blank lines are skipped after being counted, so the number in an error still matches the
        // file.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream fields(line);
        long long first = 0, last = 0;
        if (!(fields >> first >> last))
            throw std::runtime_error(where + ": line " + std::to_string(number) +
                                     " is not \"first last key1 key2 key3\"");
        lasts.push_back(static_cast<int>(last));
    }
    std::vector<Detection> found;
    // Comparing i + 1 with the size keeps an empty list from wrapping below zero. Last frames 40,
    // 95 and 120 give boundaries at 40 and 95.
    for (std::size_t i = 0; i + 1 < lasts.size(); ++i) found.push_back({lasts[i], Kind::Unknown});
    return found;
}

std::vector<Detection> parseAnalysisJson(const std::string& text, const std::string& where) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(where + ": not JSON (" + e.what() + ")");
    }
    if (!doc.is_object() || !doc.contains("shots") || !doc["shots"].is_array())
        throw std::runtime_error(where + ": no \"shots\" list");
    const nlohmann::json& shots = doc["shots"];
    std::vector<Detection> found;
    // Each boundary joins two neighbours: its frame comes from the earlier shot and its kind from
    // how the later one begins.
    for (std::size_t i = 1; i < shots.size(); ++i) {
        const nlohmann::json& before = shots[i - 1];
        if (!before.is_object() || !before.contains("last_frame") ||
            !before["last_frame"].is_number_integer())
            throw std::runtime_error(where + ": a shot without \"last_frame\"");
        Detection d{before["last_frame"].get<int>(), Kind::Unknown};
        const nlohmann::json& shot = shots[i];
        if (shot.is_object() && shot.contains("begins_with") && shot["begins_with"].is_string()) {
            const std::string begins = shot["begins_with"];
            // A missing or different value leaves the kind Unknown rather than failing.
            if (begins == "cut") d.kind = Kind::Cut;
            if (begins == "gradual") d.kind = Kind::Gradual;
        }
        found.push_back(d);
    }
    return found;
}

std::vector<Detection> readDetections(const std::string& base) {
    const std::string json = shotscene::outputPath(base, shotscene::Output::Json);
    // Once the JSON file exists it is the sole source: if it is malformed the error propagates,
    // with no fallback to the shot list.
    if (std::filesystem::exists(json)) return parseAnalysisJson(readText(json), json);
    const std::string list = shotscene::outputPath(base, shotscene::Output::ShotList);
    return parseShotList(readText(list), list);
}

}  // namespace score
