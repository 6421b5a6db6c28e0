#pragma once
// Runs of the built shotscene-batch on copies of one small synthetic clip,
// with a stand-in for shotscene that crashes, hangs or logs its runs.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"

namespace batchruns {

inline const std::string kBatch = SHOTSCENE_BATCH_BINARY;
inline const std::string kTool = SHOTSCENE_BINARY;

// 160x120 at 25 fps, 66 frames: three shots joined by two cuts.
inline constexpr int kClipFrames = 66;
inline constexpr int kClipShots = 3;

inline const std::string& clipPath() {
    static fixtures::TempDir dir;
    static const std::string path = [] {
        fixtures::ClipLayout clip;
        clip.size = {160, 120};
        clip.shots = {{22, 0}, {22, 1}, {22, 2}};
        const std::string p = dir.file("clip.avi");
        fixtures::writeVideo(p, fixtures::renderClip(clip), clip.fps);
        return p;
    }();
    return path;
}

// A copy of the clip at `path` (its folders made).
inline void placeClip(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(clipPath(), path, std::filesystem::copy_options::overwrite_existing);
}

// A stand-in for shotscene in `dir`: it appends each video it is given (that
// exists) to
// dir/runs.log, then ends by SIGSEGV (saying so first) for a video whose name holds "crash",
// sleeps for a video whose name holds "hang" while dir/hang exists, writes a
// shot list of two shots and a scene list of one at once for a video whose
// name holds "quick" (as a run next to the video would), and otherwise runs
// the real shotscene with the same arguments.
template <class Folder>  // anything with file(name): a TempDir
inline std::string writeStandIn(const Folder& dir) {
    const std::string path = dir.file("shotscene");
    fixtures::writeFile(path,
                        "#!/bin/sh\n"
                        "[ \"$1\" = --version ] && exec '" + kTool + "' --version\n"
                        "for video; do :; done\n"
                        "[ -e \"$video\" ] || exec '" + kTool + "' \"$@\"\n"
                        "echo \"$video\" >> '" + dir.file("runs.log") + "'\n"
                        "case \"$video\" in\n"
                        "  *crash*) echo 'about to crash' >&2; kill -SEGV $$ ;;\n"
                        "  *hang*) [ -e '" + dir.file("hang") + "' ] && exec sleep 600 ;;\n"
                        "  *quick*) printf '1 30 10 15 20\\n31 66 40 50 60\\n' > \"${video%.*}_shots.txt\"\n"
                        "           printf '1 66 10 15 20 0 0' > \"${video%.*}_scenes.txt\"; exit 0 ;;\n"
                        "esac\n"
                        "exec '" + kTool + "' \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Shell lines that set $batch to the shotscene-batch process above a
// stand-in (its parent's parent: the video's supervisor is between them).
inline std::string findBatch() {
    return "batch=$PPID\n"
           "while [ \"$batch\" -gt 1 ] && [ \"$(ps -o args= -p \"$batch\" | cut -d' ' -f1)\" != '" +
           kBatch +
           "' ]; do\n"
           "  batch=$(ps -o ppid= -p \"$batch\" | tr -d ' ')\n"
           "done\n";
}

// The videos the stand-in was given, in order, and a fresh log.
inline std::vector<std::string> takeRuns(const fixtures::TempDir& dir) {
    std::vector<std::string> runs;
    std::ifstream in(dir.file("runs.log"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    std::remove(dir.file("runs.log").c_str());
    return runs;
}

inline fixtures::ProcessResult batch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBatch};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixtures::runProcess(kBatch, argv);
}

// The rows of a batch.json, by video.
inline std::map<std::string, nlohmann::json> summaryRows(const std::string& folder) {
    std::map<std::string, nlohmann::json> rows;
    const std::string text = fixtures::readFile(folder + "/batch.json");
    if (text.empty()) return rows;
    const nlohmann::json summary = nlohmann::json::parse(text);
    for (const auto& row : summary.at("videos"))
        rows[row.at("video").get<std::string>()] = row;
    return rows;
}

}  // namespace batchruns
