#pragma once
// The module's way into the tool: one analysis run as the command line runs
// it, kept in memory, and its files written later through the command
// line's writers and staging.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/outputs/analysis.hpp"
#include "device/compute_device.hpp"
#include "python/background_run.hpp"
#include "scenes/segment_scenes.hpp"
#include "shots/segment_shots.hpp"

namespace shotscene::python {

// What went wrong, for the Python exception's type; the message is the
// command line's.
enum class Failure { MissingFile, Folder, Unreadable, NotAVideo, NoDevice, Output, MissingFolder };

struct RunFailed {
    Failure kind;
    std::string message;
};

struct RunRequest {
    std::string videoPath;
    shots::Method method = shots::Method::Similarity;
    scenes::SceneMethod sceneMethod = scenes::SceneMethod::Voting;
    device::DeviceKind device = device::DeviceKind::Cpu;
    int threads = 0;  // 0: every core the process may use
};

struct RunResult {
    std::string videoPath;
    shots::Method method = shots::Method::Similarity;
    shots::ShotRun shots;
    std::vector<scenes::Scene> scenes;
    std::vector<scenes::ShotEvidence> sceneEvidence;  // sequential grouping only
    // Always recorded, so that statistics and the report can be asked for
    // afterwards.
    shots::ShotDecisions decisions;
    // The four lists and subtitle files as the stages wrote them: suffix
    // ("_shots.txt") and bytes, in the order of the table of outputs; a
    // subtitle file left out is missing.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> warnings;
};

// Runs the analysis with its files in a private folder of the temporary
// folder, removed before it returns. Throws RunFailed, or Cancelled when
// the relay says so.
std::shared_ptr<const RunResult> runAnalysis(const RunRequest& request, ProgressRelay& relay);

// The result as the command line's writers read it.
Analysis viewOf(const RunResult& result);

// The command line's --json document.
std::string analysisJson(const RunResult& result);

struct WriteRequest {
    std::string folder;  // empty: next to the video
    bool csv = false;
    bool json = false;
    bool edl = false;
    bool otio = false;
    bool report = false;
    bool stats = false;
};

// Writes the four files and the exports asked for, all moved into place
// together once every one is complete; the final paths. Throws RunFailed
// (Output or MissingFolder) with nothing replaced.
std::vector<std::string> writeResult(const RunResult& result, const WriteRequest& request,
                                     std::vector<std::string>& warnings);

}  // namespace shotscene::python
