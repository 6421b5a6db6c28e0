/*
 * Keeps a JSON record of each video's last run and decides from it whether that run can stand in
 * place of a new one. writeRecord and readRecord mirror each other key by key, so a change to one
 * needs the other. whyNotComplete compares a record with the present video, options, program and
 * files, judging files by size and modification time and not by content. filesWritten and
 * countResults look at the output folder after a run, to supply the stamps and counts that go into
 * the record.
 */
#include "batch/record.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/output_file.hpp"
#include "common/output_names.hpp"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace batch {
namespace {

constexpr const char kRecordName[] = "_batch.json";
// Raise it when the keys change: readRecord takes any other number for no record, and the video is
// run again.
constexpr int kRecordVersion = 1;
// File times come from the kernel's coarse clock, which may trail the clock
// a run's start is read from by a tick; files from this far before the start
// still count as the run's.
constexpr long long kClockSlackNs = 2'000'000'000LL;

ordered_json stampJson(const FileStamp& stamp) {
    return {{"path", stamp.path}, {"size", stamp.size}, {"mtime_ns", stamp.mtimeNs}};
}

// at and get throw on a missing key or a wrong type; readRecord catches that and gives no record.
FileStamp stampFrom(const ordered_json& j) {
    FileStamp stamp;
    stamp.path = j.at("path").get<std::string>();
    stamp.size = j.at("size").get<long long>();
    stamp.mtimeNs = j.at("mtime_ns").get<long long>();
    return stamp;
}

std::string readText(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    // Tells whether the file opened, so that an empty file (ok, "") differs from a missing one.
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

bool succeeded(const Outcome& outcome) {
    return outcome.status == kOk || outcome.status == kSkipped;
}

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    stamp.path = path;
    struct stat info {};
    // When stat fails, size and time stay -1, which cannot equal the stamp of a file that was
    // there.
    if (stat(path.c_str(), &info) == 0) {
        stamp.size = info.st_size;
        stamp.mtimeNs = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    }
    return stamp;
}

bool writeRecord(const std::string& path, const Record& record, std::string& error) {
    ordered_json outputs = ordered_json::array();
    for (const FileStamp& output : record.outputs) outputs.push_back(stampJson(output));
    const Outcome& o = record.outcome;
    const ordered_json j = {{"record", kRecordVersion},
                            {"video", stampJson(record.video)},
                            {"options", record.options},
                            {"tool", record.tool},
                            {"status", o.status},
                            {"exit_status", o.exitStatus},
                            {"frames", o.frames},
                            {"shots", o.shots},
                            {"scenes", o.scenes},
                            {"seconds", o.seconds},
                            {"message", o.message},
                            {"outputs", outputs}};
    return shotscene::writeWholeFile(path, j.dump(1) + "\n", error);
}

std::optional<Record> readRecord(const std::string& path) {
    bool ok = false;
    const std::string text = readText(path, ok);
    if (!ok) return std::nullopt;
    try {
        const ordered_json j = ordered_json::parse(text);
        // Tested before the other keys are read, as another version may lack them or mean
        // something else by them.
        if (j.at("record").get<int>() != kRecordVersion) return std::nullopt;
        Record record;
        record.video = stampFrom(j.at("video"));
        record.options = j.at("options").get<std::vector<std::string>>();
        record.tool = j.at("tool").get<std::string>();
        Outcome& o = record.outcome;
        o.status = j.at("status").get<std::string>();
        o.exitStatus = j.at("exit_status").get<int>();
        o.frames = j.at("frames").get<long long>();
        o.shots = j.at("shots").get<long long>();
        o.scenes = j.at("scenes").get<long long>();
        o.seconds = j.at("seconds").get<double>();
        o.message = j.at("message").get<std::string>();
        for (const auto& output : j.at("outputs")) record.outputs.push_back(stampFrom(output));
        return record;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // damaged or foreign: not a record of a complete run
    }
}

// The first mismatch gives the reason, from what the record itself says to the files on disk,
// which cost a stat each. The caller takes an empty string as leave to skip the video.
std::string whyNotComplete(const Record& record, const std::string& outputBase, const FileStamp& video,
                           const std::vector<std::string>& options, const std::string& tool) {
    const fs::path folder = fs::path(outputBase).parent_path();
    if (record.outcome.status != kOk) return "its last run " + record.outcome.status;
    // The path is not compared, so the same video reached by another path still matches.
    if (record.video.size != video.size || record.video.mtimeNs != video.mtimeNs)
        return "the video changed since its last run";
    // The lists are compared in order, so the same options in another order count as others.
    if (record.options != options) return "other options than its last run";
    if (record.tool != tool) return "another shotscene than its last run";
    // Without outputs the loop below would have nothing to check and would pass the record.
    if (record.outputs.empty()) return "its last run left no outputs";
    for (const FileStamp& output : record.outputs) {
        const std::string path = (folder / output.path).string();
        FileStamp now = stampOf(path);
        // operator== compares the path too, and stampOf filled in the joined one; the recorded
        // name goes back so that only size and time decide.
        now.path = output.path;
        if (!(now == output)) return "\"" + path + "\" is missing or changed since its last run";
    }
    return "";
}

// Chooses by name and time: a regular file in the folder of the base counts when its name starts
// with the base and "_", no longer base of the batch claims it, and it was modified since the
// start.
std::vector<FileStamp> filesWritten(const std::string& outputBase, long long sinceNs,
                                    const std::vector<std::string>& otherBases) {
    const fs::path base(outputBase);
    // A base without a folder has an empty parent, which a directory iterator cannot open; "."
    // stands in for it.
    const fs::path folder = base.parent_path().empty() ? fs::path(".") : base.parent_path();
    const std::string prefix = base.filename().string() + "_";
    const std::string record = base.filename().string() + kRecordName;
    std::vector<std::string> longerPrefixes;
    for (const std::string& other : otherBases) {
        const fs::path otherPath(other);
        const std::string otherName = otherPath.filename().string();
        // With base "a" and another base "a_b", the file "a_b_x.txt" starts with "a_" too but
        // belongs to the other video. So "a_b_" is noted here and its files are passed over below.
        if (otherName.size() > prefix.size() - 1 && otherName.rfind(prefix, 0) == 0 &&
            fs::path(other).parent_path() == base.parent_path())
            longerPrefixes.push_back(otherName + "_");
    }
    std::vector<FileStamp> files;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be read ends the loop with the files
    // found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name == record) continue;
        bool other = false;
        for (const std::string& longer : longerPrefixes) other = other || name.rfind(longer, 0) == 0;
        std::error_code typeError;
        if (other || !it->is_regular_file(typeError)) continue;
        FileStamp stamp = stampOf((base.parent_path() / name).string());
        // Only the file name is kept; whyNotComplete joins it to the folder of the output base
        // again.
        stamp.path = name;
        // A size below 0 means the file went away after it was listed. With a start at 10 s, a
        // file modified at 8 s still counts and one at 7.9 s does not.
        if (stamp.size >= 0 && stamp.mtimeNs >= sinceNs - kClockSlackNs) files.push_back(stamp);
    }
    // Folders are listed in no set order; sorting makes equal runs give equal records.
    std::sort(files.begin(), files.end(),
              [](const FileStamp& a, const FileStamp& b) { return a.path < b.path; });
    return files;
}

bool countResults(const std::string& outputBase, Outcome& outcome) {
    bool shotsOk = false, scenesOk = false;
    const std::string shots = readText(shotscene::outputPath(outputBase, shotscene::Output::ShotList), shotsOk);
    const std::string scenes = readText(shotscene::outputPath(outputBase, shotscene::Output::SceneList), scenesOk);
    // Both lists must be readable; otherwise the outcome keeps its counts untouched.
    if (!shotsOk || !scenesOk) return false;
    long long shotCount = 0, lastFrame = 0;
    std::istringstream shotLines(shots);
    for (std::string line; std::getline(shotLines, line);) {
        long long first = 0, last = 0;
        // Lines that do not start with two numbers, such as blank or heading lines, are not shots.
        if (!(std::istringstream(line) >> first >> last)) continue;
        ++shotCount;
        // The frame count is the second number of the last shot line: "1 50" and "51 120" give 2
        // shots and 120 frames. A list without shots gives 0.
        lastFrame = last;
    }
    long long sceneCount = 0;
    std::istringstream sceneLines(scenes);
    for (std::string line; std::getline(sceneLines, line);) {
        long long first = 0;
        if (std::istringstream(line) >> first) ++sceneCount;
    }
    outcome.frames = lastFrame;
    outcome.shots = shotCount;
    outcome.scenes = sceneCount;
    return true;
}

}  // namespace batch
