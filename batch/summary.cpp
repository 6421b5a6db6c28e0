#include "batch/summary.hpp"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/output_file.hpp"

using nlohmann::ordered_json;

namespace batch {
namespace {

constexpr const char kCsvName[] = "batch.csv";
constexpr const char kJsonName[] = "batch.json";

std::string number(long long value) { return value < 0 ? "" : std::to_string(value); }

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

ordered_json countJson(long long value) { return value < 0 ? ordered_json() : ordered_json(value); }

}  // namespace

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool writeSummary(const std::string& folder, const std::vector<Job>& jobs,
                  const std::vector<Outcome>& outcomes, std::string& error) {
    std::string csv = "video,status,exit_status,frames,shots,scenes,seconds,message\n";
    ordered_json rows = ordered_json::array();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Outcome& o = outcomes[i];
        csv += csvField(jobs[i].video) + "," + csvField(o.status) + "," +
               (o.exitStatus < 0 ? "" : std::to_string(o.exitStatus)) + "," + number(o.frames) +
               "," + number(o.shots) + "," + number(o.scenes) + "," + seconds(o.seconds) + "," +
               csvField(o.message) + "\n";
        rows.push_back({{"video", jobs[i].video},
                        {"status", o.status},
                        {"exit_status", o.exitStatus < 0 ? ordered_json() : ordered_json(o.exitStatus)},
                        {"frames", countJson(o.frames)},
                        {"shots", countJson(o.shots)},
                        {"scenes", countJson(o.scenes)},
                        {"seconds", std::stod(seconds(o.seconds))},
                        {"message", o.message}});
    }
    const std::string base = folder.empty() ? "" : (std::filesystem::path(folder) / "").string();
    return shotscene::writeWholeFile(base + kCsvName, csv, error) &&
           shotscene::writeWholeFile(base + kJsonName, ordered_json{{"videos", rows}}.dump(1) + "\n", error);
}

}  // namespace batch
