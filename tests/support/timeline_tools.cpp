/*
 * Builds OpenTimelineIO once into a cache folder, runs a Python loader on timeline files and turns
 * its printed text into LoadedTimeline records. loadTimelines gets the build from timelineTools,
 * gives up with an empty list if the sources are absent or the build failed, and otherwise hands
 * the loader's output to parseSummaries. It then adds a failed record for a path the output left
 * out, and runs a second check on .otio files that loaded.
 */
#include "support/timeline_tools.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/fixtures.hpp"

namespace fixtures {
namespace {

const std::string kToolsDir = std::string(SHOTSCENE_TOOLS_DIR) + "/opentimelineio";
// env finds the command on PATH and takes NAME=VALUE settings placed before it.
constexpr const char* kEnv = "/usr/bin/env";

// The first variable that is set and not empty wins. OTIO_CACHE is used as it stands, the others
// get a subfolder: XDG_CACHE_HOME=/x gives /x/shotscene/opentimelineio.
std::string cacheFolder() {
    if (const char* set = std::getenv("OTIO_CACHE"); set != nullptr && *set != '\0') return set;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0')
        return std::string(xdg) + "/shotscene/opentimelineio";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home) + "/.cache/shotscene/opentimelineio";
    return std::string(SHOTSCENE_BUILD_DIR) + "/opentimelineio";
}

TimelineTools buildTools() {
    TimelineTools tools;
    std::error_code ec;
    if (!std::filesystem::exists(kToolsDir + "/build.sh", ec)) return tools;
    tools.present = true;
    tools.cache = cacheFolder();
    // Only the parent is made here: the lock file sits beside the cache folder, and flock cannot
    // create it without that parent.
    std::filesystem::create_directories(std::filesystem::path(tools.cache).parent_path(), ec);
    // One build at a time: the test processes that need it at once wait
    // for the first, then find the cache built.
    const ProcessResult r = runProcess(
        kEnv, {kEnv, "flock", tools.cache + ".lock", "sh", kToolsDir + "/build.sh", tools.cache});
    // `present` stays true after a failed build, so callers must look at `problem` too.
    if (r.status != 0)
        tools.problem = "building OpenTimelineIO failed (exit " + std::to_string(r.status) + "): " +
                        r.err + " (scripts/setup.sh installs what it needs)";
    return tools;
}

// "... start S frames F" at the end of a line of the loader's.
bool tailNumbers(const std::string& line, double& start, double& frames) {
    // The last " start " counts, since a marker's name may contain the same word.
    const std::size_t at = line.rfind(" start ");
    return at != std::string::npos &&
           std::sscanf(line.c_str() + at, " start %lf frames %lf", &start, &frames) == 2;
}

// The loader prints "PATH: tracks N clips N transitions N markers N
// duration D@R" or "PATH: DOES NOT LOAD: ...", then one indented line per
// item and marker.
std::vector<LoadedTimeline> parseSummaries(const std::string& text,
                                           const std::vector<std::string>& paths) {
    std::vector<LoadedTimeline> loaded;
    std::istringstream in(text);
    std::size_t next = 0;
    for (std::string line; std::getline(in, line);) {
        // Only the next unmatched path is compared, so headings must come in the order of `paths`.
        if (next < paths.size() && line.rfind(paths[next] + ": ", 0) == 0) {
            LoadedTimeline t;
            t.path = paths[next++];
            const std::string rest = line.substr(t.path.size() + 2);
            int clips = 0, transitions = 0, markers = 0;
            // All six fields must convert. The three local counts are only read past; the lists
            // fill from the item lines below.
            t.loaded = std::sscanf(rest.c_str(), "tracks %d clips %d transitions %d markers %d duration %lf@%lf",
                                   &t.tracks, &clips, &transitions, &markers, &t.duration, &t.rate) == 6;
            if (!t.loaded) t.message = rest;
            loaded.push_back(t);
            continue;
        }
        if (loaded.empty()) continue;
        LoadedTimeline& t = loaded.back();
        double a = 0.0, b = 0.0;
        if (std::sscanf(line.c_str(), "  transition in %lf out %lf", &a, &b) == 2) {
            // Clips read so far give `before`: after two clips it is 2.
            t.transitions.push_back({a, b, t.clips.size()});
        } else if (line.rfind("  marker ", 0) == 0 && tailNumbers(line, a, b)) {
            // The prefix is 9 characters long, so "  marker A start 5 frames 1" has `at` 10 and
            // the name "A".
            const std::size_t at = line.rfind(" start ");
            t.markers.push_back({line.substr(9, at - 9), a, b});
        } else if (line.rfind("  Clip ", 0) == 0 && tailNumbers(line, a, b)) {
            t.clips.push_back({a, b});
        }
    }
    return loaded;
}

}  // namespace

const TimelineTools& timelineTools() {
    // Built once per process, and a failure is kept, not retried.
    static const TimelineTools tools = buildTools();
    return tools;
}

std::vector<LoadedTimeline> loadTimelines(const std::vector<std::string>& paths, double edlRate) {
    const TimelineTools& tools = timelineTools();
    std::vector<LoadedTimeline> loaded;
    if (!tools.present || !tools.problem.empty()) return loaded;
    char rate[32];
    // 17 significant digits carry a double through text unchanged.
    std::snprintf(rate, sizeof rate, "%.17g", edlRate);
    std::vector<std::string> argv = {
        kEnv,
        "PYTHONPATH=" + tools.cache + "/install/python:" + tools.cache + "/cmx3600/src",
        "OTIO_PLUGIN_MANIFEST_PATH=" + tools.cache + "/cmx3600/src/otio_cmx3600_adapter/plugin_manifest.json",
        "python3", kToolsDir + "/load_timeline.py", "--rate", rate};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const ProcessResult r = runProcess(kEnv, argv);
    loaded = parseSummaries(r.out, paths);
    for (const std::string& path : paths) {
        if (loaded.size() < paths.size() &&
            std::none_of(loaded.begin(), loaded.end(), [&](const LoadedTimeline& t) { return t.path == path; })) {
            LoadedTimeline t;
            t.path = path;
            t.message = "the loader said nothing about it: " + r.err;
            // Added at the end, so results may not follow the order of `paths`.
            loaded.push_back(t);
        }
    }
    // The C++ core reads .otio files too.
    for (LoadedTimeline& t : loaded) {
        // The length test comes first, as size() - 5 would wrap on a shorter path.
        if (!t.loaded || t.path.size() < 5 || t.path.compare(t.path.size() - 5, 5, ".otio") != 0) continue;
        const ProcessResult core = runProcess(tools.cache + "/otio-check", {tools.cache + "/otio-check", t.path});
        if (core.status != 0) {
            // What Python read stays in the record; only the verdict and message change.
            t.loaded = false;
            t.message = "the C++ core refuses it: " + core.err;
        }
    }
    return loaded;
}

}  // namespace fixtures
