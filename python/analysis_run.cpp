/*
 * Runs a shot and scene analysis in a scratch folder, lifts its results into memory, and later
 * writes them beside the video or into a chosen folder. runAnalysis() fills a RunResult, which
 * writeResult() and analysisJson() only read, so one analysis can be written several times with
 * different exports. Stage progress goes out through the caller's relay, which can also stop the
 * run, while the stages' console text is dropped. Failures leave as RunFailed, a kind plus a
 * message in which private paths have been turned into final ones.
 */
#include "python/analysis_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

#include "app/outputs/report/report.hpp"
#include "app/cli/options.hpp"
#include "app/outputs/json_export.hpp"
#include "app/outputs/output_table.hpp"
#include "app/outputs/write_outputs.hpp"
#include "app/run/analyse_video.hpp"
#include "app/safety/output_clashes.hpp"
#include "app/safety/output_dir.hpp"
#include "app/safety/staged_outputs.hpp"
#include "common/output_file.hpp"
#include "common/output_names.hpp"
#include "video/open_problem.hpp"

namespace shotscene::python {
namespace {

// The stages' files of an analysis live in a private folder beside this
// name in the temporary folder, for the length of the run.
constexpr const char* kScratchName = "shotscene-analysis";

// The relay as the stages' progress.
class RelayProgress final : public Progress {
public:
    explicit RelayProgress(ProgressRelay& relay) : relay_(relay) {}
    bool enabled() const override { return true; }
    void start(std::string stage, long long total) override { relay_.start(std::move(stage), total); }
    // A phase has no known number of steps, so it is told as a stage with total 0.
    void phase(std::string name) override { relay_.start(std::move(name), 0); }
    void advance() override { relay_.advance(); }
    void finish() override { relay_.finish(); }

private:
    ProgressRelay& relay_;
};

// Why the video cannot be read as a file, as an exception's kind.
Failure fileFailure(const std::string& path) {
    // The order matters: stat() fails with EACCES when a folder on the way may not be searched,
    // and other stat() failures count as missing. Only a path that exists, is no folder and may be
    // read is left to be called not a video.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return errno == EACCES ? Failure::Unreadable : Failure::MissingFile;
    if (S_ISDIR(info.st_mode)) return Failure::Folder;
    if (access(path.c_str(), R_OK) != 0) return Failure::Unreadable;
    return Failure::NotAVideo;
}

// Binary mode keeps the bytes as the stages wrote them. A file that cannot be opened gives an
// empty string, not an exception.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A discarding stream for the stages' console lines.
class NullBuffer final : public std::streambuf {
protected:
    // No buffer is ever set, so each character arrives here. Returning end-of-file would mark the
    // stream as bad, hence not_eof().
    int overflow(int c) override { return traits_type::not_eof(c); }
};

}  // namespace

std::shared_ptr<const RunResult> runAnalysis(const RunRequest& request, ProgressRelay& relay) {
    const std::string& videoPath = request.videoPath;
    const std::string fileProblem = video::fileProblem(videoPath);
    if (!fileProblem.empty())
        throw RunFailed{fileFailure(videoPath), "\"" + videoPath + "\" " + fileProblem};
    // With an error code the lookup does not throw; a temporary folder that cannot be found
    // becomes /tmp.
    std::error_code ec;
    std::filesystem::path scratch = std::filesystem::temp_directory_path(ec);
    if (ec) scratch = "/tmp";
    // Never committed: these files serve only to be read back below, which must happen while
    // `staged` is alive.
    StagedOutputs staged((scratch / kScratchName).string());
    if (!staged.ok()) throw RunFailed{Failure::Output, staged.error()};

    AnalysisSettings settings;
    settings.videoPath = videoPath;
    settings.base = staged.base();
    settings.method = request.method;
    settings.sceneMethod = request.sceneMethod;
    settings.device = request.device;
    settings.threads = request.threads;
    settings.recordDecisions = true;
    NullBuffer discard;
    std::ostream console(&discard);
    RelayProgress progress(relay);
    AnalysisHooks hooks{console, progress, {}, {}};
    // The hooks are further points at which a cancel can end the run, by an exception passing
    // through analyseVideo().
    hooks.onOpened = [&relay](const video::VideoInfo&) { relay.throwIfCancelled(); };
    hooks.afterShots = [&relay](const shots::ShotRun&) {
        relay.throwIfCancelled();
        return true;
    };
    AnalysisRun run = analyseVideo(settings, hooks);
    relay.throwIfCancelled();

    // Messages name the files as they would be next to the video.
    const std::string finalBase = outputBase(videoPath, "");
    // `staged` was opened for the scratch name, so the video's own base is put in here. With a
    // private base /tmp/p/a and a final base /v/film, "/tmp/p/a_shots.txt" reads
    // "/v/film_shots.txt". The search resumes after the inserted text; otherwise a final base
    // containing the private one would be replaced without end.
    auto named = [&](std::string message) {
        for (std::size_t at = 0; (at = message.find(staged.base(), at)) != std::string::npos;) {
            message.replace(at, staged.base().size(), finalBase);
            at += finalBase.size();
        }
        return message;
    };
    if (run.shots.status == shots::kNoDevice)
        throw RunFailed{Failure::NoDevice, missingDeviceProblem(request.device)};
    if (run.shots.status == shots::kVideoNotOpened || run.shots.status == shots::kNoFrames)
        throw RunFailed{Failure::NotAVideo, run.shots.error};
    if (run.shots.status != shots::kShotsWritten) throw RunFailed{Failure::Output, named(run.shots.error)};
    if (!run.scenes.ok) throw RunFailed{Failure::Output, named(run.scenes.error)};

    auto result = std::make_shared<RunResult>();
    result->videoPath = videoPath;
    result->method = request.method;
    for (const std::string& w : run.shots.warnings) result->warnings.push_back(named(w));
    if (!run.scenes.warning.empty()) result->warnings.push_back(named(run.scenes.warning));
    for (const Output list : kListOutputs) {
        const std::string path = outputPath(staged.base(), list);
        // A list the stages left out is skipped, so it gets no entry rather than an empty one.
        if (access(path.c_str(), F_OK) == 0)
            result->files.emplace_back(outputName(list).suffix, readWholeFile(path));
    }
    // Moved last, because the status checks and warnings above still read `run`.
    result->shots = std::move(run.shots);
    result->scenes = std::move(run.scenes.scenes);
    result->sceneEvidence = std::move(run.scenes.evidence);
    result->decisions = std::move(run.decisions);
    return result;
}

// The view points into `result` for the decisions and evidence, so `result` must outlive it. Empty
// evidence becomes null, which tells the writers there is none.
Analysis viewOf(const RunResult& result) {
    return Analysis{result.videoPath, result.shots, result.scenes, &result.decisions, nullptr,
                    result.sceneEvidence.empty() ? nullptr : &result.sceneEvidence};
}

std::string analysisJson(const RunResult& result) {
    return shotscene::analysisJson(viewOf(result));
}

std::vector<std::string> writeResult(const RunResult& result, const WriteRequest& request,
                                     std::vector<std::string>& warnings) {
    const std::string& videoPath = result.videoPath;
    // A missing folder is made, as the command line's -o does, and removed
    // again when the write fails (after the private folder in it).
    MadeFolders madeFolders;
    if (!request.folder.empty()) {
        std::string problem = madeFolders.make(request.folder);
        if (problem.empty()) problem = checkOutputDir(request.folder);
        if (!problem.empty()) {
            struct stat info {};
            // errno is read only after this stat() has failed, so it cannot be left over from an
            // earlier call. A folder that exists but fails the check is an Output failure.
            const bool missing = stat(request.folder.c_str(), &info) != 0 && errno == ENOENT;
            throw RunFailed{missing ? Failure::MissingFolder : Failure::Output, problem};
        }
    }
    CliOptions options;
    options.videoPath = videoPath;
    options.outputDir = request.folder;
    options.csv = request.csv;
    options.json = request.json;
    options.edl = request.edl;
    options.otio = request.otio;
    options.report = request.report;
    options.stats = request.stats;
    // The command line's checks: every file the write makes, none that must
    // not be replaced, before anything is written.
    const std::string finalBase = outputBase(videoPath, request.folder);
    const std::vector<PlannedFile> planned = plannedFiles(options, finalBase);
    std::string problem = plannedFilesProblem(videoPath, request.folder, finalBase, planned);
    if (!problem.empty()) throw RunFailed{Failure::Output, problem};

    // Declared after `madeFolders` and so destroyed before it: the private folder is gone by the
    // time a folder made for this write is removed.
    StagedOutputs staged(finalBase);
    if (!staged.ok()) throw RunFailed{Failure::Output, staged.error()};
    const std::string& base = staged.base();
    std::vector<std::string> written;
    for (const auto& [suffix, bytes] : result.files) {
        std::string error;
        if (!writeWholeFile(base + suffix, bytes, error))
            throw RunFailed{Failure::Output, staged.finalNames(error)};
        // The bytes go under the private base, but the caller is told the final path, which holds
        // once the commit has succeeded.
        written.push_back(finalBase + suffix);
    }
    const Analysis analysis = viewOf(result);
    ReportMedia media;
    if (request.report) {
        media.thumbnails = reportThumbnails(videoPath, result.shots, nullptr);
        // The video's address is worked out from the report's final place, since the page is moved
        // there from the private folder.
        media.videoHref = videoAddress(videoPath, outputPath(finalBase, Output::Report));
    }
    std::vector<std::string> exportWarnings;
    problem = writeExports(options, base, analysis, media, outputPath(base, Output::Stats),
                           &exportWarnings);
    // The commit runs only when the exports succeeded; either problem ends in the same throw,
    // before `warnings` has been touched.
    if (problem.empty()) problem = staged.commit(videoIdentity(videoPath));
    if (!problem.empty()) throw RunFailed{Failure::Output, staged.finalNames(problem)};
    for (const std::string& w : exportWarnings) warnings.push_back(staged.finalNames(w));
    if (!staged.replacedVideoWarning().empty()) warnings.push_back(staged.replacedVideoWarning());
    // Must follow the commit: until this call, leaving by an exception removes the folders made
    // above.
    madeFolders.keep();

    // The exports written, in the order of the table of outputs.
    const bool timelines = frameRateKnown(frameRateOf(result.shots));
    // Row order is the order of the returned paths. Asking for csv and edl without a known frame
    // rate adds the two CSV paths and no EDL.
    const struct {
        bool wanted;
        Output output;
    } exports[] = {{request.stats, Output::Stats},       {request.json, Output::Json},
                   {request.csv, Output::ShotsCsv},      {request.csv, Output::ScenesCsv},
                   {request.report, Output::Report},     {request.edl && timelines, Output::Edl},
                   {request.otio && timelines, Output::Otio}};
    for (const auto& e : exports)
        if (e.wanted) written.push_back(outputPath(finalBase, e.output));
    return written;
}

}  // namespace shotscene::python
