// analyse(): the command line's three stages, in memory; the stages' records
// are kept, the four lists made from them by the list writers, and both
// turned into the header's plain records.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "app/outputs/analysis.hpp"
#include "app/outputs/frame_decisions.hpp"
#include "app/outputs/frame_time.hpp"
#include "app/outputs/json_export.hpp"
#include "app/outputs/stats_csv.hpp"
#include "app/run/analyse_video.hpp"
#include "app/run/list_files.hpp"
#include "app/safety/output_dir.hpp"
#include "lib/analysis_result.hpp"
#include "lib/callbacks_progress.hpp"
#include "common/choices.hpp"
#include "common/subtitles.hpp"
#include "device/compute_device.hpp"
#include "shots/shot_method.hpp"
#include "video/open_problem.hpp"

namespace libshotscene {
namespace {

// Why the video cannot be read as a file.
Error::Kind fileFailure(const std::string& path) {
    // The tests run from the most specific failure to the least. errno is read straight after the
    // failed stat, before another call can change it, and a failure other than EACCES counts as a
    // missing file. analyse() calls this only once video::fileProblem has reported something, so a
    // path that passes all three tests exists, is no folder and can be read, which leaves its
    // content as the reason.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == EACCES ? Error::Kind::Unreadable : Error::Kind::MissingFile;
    if (S_ISDIR(info.st_mode)) return Error::Kind::Folder;
    if (access(path.c_str(), R_OK) != 0) return Error::Kind::Unreadable;
    return Error::Kind::NotAVideo;
}

// A discarding stream for the stages' console lines.
class NullBuffer final : public std::streambuf {
protected:
    // No put area is ever set, so each character written arrives here. Returning eof would mark
    // the stream as failed; not_eof gives a value that means success even when c is eof itself.
    int overflow(int c) override { return traits_type::not_eof(c); }
};

// Seconds as the files write them: cut to the microsecond.
double writtenSeconds(const shotscene::FrameTime& time) {
    constexpr double kPerSecond = 1e6;
    // For example, 1500000 microseconds become 1.5.
    return static_cast<double>(time.microseconds) / kPerSecond;
}

std::optional<double> seconds(const std::optional<shotscene::FrameTime>& time) {
    if (!time) return std::nullopt;
    return writtenSeconds(*time);
}

// A float as the shortest decimal that reads back as it: 29.97f gives
// 29.97, not 29.969999313354492.
double shortestDecimal(float value) {
    char text[32];
    // to_chars writes no terminator, so one byte of the buffer is held back for the one strtod
    // needs. The shortest form of a float fits easily in the remaining 31, which is why the
    // result's error code is not looked at.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

// Sets both ends or neither: when spanTimes gives nothing, start and end keep what they held, so
// callers pass optionals that are still empty.
void putTimes(int first, int last, const shotscene::FrameRate& rate, std::optional<double>& start,
              std::optional<double>& end) {
    if (const std::optional<shotscene::SpanTimes> times = shotscene::spanTimes(first, last, rate)) {
        start = writtenSeconds(times->start);
        end = writtenSeconds(times->end);
    }
}

// Fills in what the run knows and leaves the rest at its defaults. The exact rate and the decimal
// rate are tested separately, so one may be present without the other.
VideoFacts videoFacts(const std::string& path, const shots::ShotRun& run) {
    VideoFacts v;
    v.path = path;
    v.frameCount = run.frameCount;
    v.width = shots::pictureWidth(run);
    v.height = shots::pictureHeight(run);
    const shotscene::FrameRate rate = shotscene::frameRateOf(run);
    if (shotscene::exactRateKnown(rate)) {
        v.rateNum = rate.num;
        v.rateDen = rate.den;
    }
    if (shotscene::frameRateUsable(run.frameRate)) v.frameRate = shortestDecimal(run.frameRate);
    // Timing that is not usable is reported as an empty string; only usable timing is told apart
    // as timestamps or a constant rate.
    v.timing = !run.timing.usable() ? "" : run.timing.usesTimestamps() ? "timestamps" : "constant";
    v.sampleAspectNum = run.video.sampleAspectNum;
    v.sampleAspectDen = run.video.sampleAspectDen;
    v.displayTurn = run.video.displayTurn;
    v.undecodableFrames = run.undecodableFrames;
    return v;
}

// Turns the shot records into the header's shots, in the same order. `starts` runs parallel to
// run.shots: entry i says how shot i begins.
std::vector<Shot> shotList(const shots::ShotRun& run) {
    const std::vector<shotscene::ShotStart> starts = shotscene::shotStarts(run);
    const shotscene::FrameRate rate = shotscene::frameRateOf(run);
    std::vector<Shot> list;
    for (std::size_t i = 0; i < run.shots.size(); ++i) {
        const shots::ShotRecord& s = run.shots[i];
        Shot shot;
        shot.first = s.first;
        shot.last = s.last;
        shot.keyframes = {s.key1, s.key2, s.key3};
        // The cast carries the number over unchanged, so the header's ShotStart must keep the same
        // values as shotscene::ShotStart.
        shot.begins = static_cast<ShotStart>(starts[i]);
        // A transition belongs to the shot after it: its boundary is the last frame of the shot
        // before. If shot i - 1 ends at frame 99, shot i takes the transition whose boundary is
        // 99. Looking back at i - 1 relies on the first shot never being marked Gradual. The
        // search does not stop at a match, so the last of several would be kept.
        if (starts[i] == shotscene::ShotStart::Gradual)
            for (const shots::GradualTransition& t : run.transitions)
                if (t.boundary == run.shots[i - 1].last) {
                    Transition transition{t.first, t.last, {}, {}};
                    putTimes(t.first, t.last, rate, transition.startSeconds, transition.endSeconds);
                    shot.transition = transition;
                }
        putTimes(s.first, s.last, rate, shot.startSeconds, shot.endSeconds);
        list.push_back(shot);
    }
    return list;
}

std::vector<Scene> sceneList(const shots::ShotRun& run, const std::vector<scenes::Scene>& found) {
    std::vector<Scene> list;
    for (const scenes::Scene& s : found) {
        Scene scene;
        scene.first = s.first;
        scene.last = s.last;
        scene.keyframes = shotscene::sceneKeyframes(s);
        // The stage counts shots from 0 and the header from 1: a scene over stage shots 0 to 4 is
        // given as shots 1 to 5.
        scene.firstShot = s.firstShot + 1;
        scene.lastShot = s.lastShot + 1;
        putTimes(s.first, s.last, shotscene::frameRateOf(run), scene.startSeconds, scene.endSeconds);
        // Confidence is copied only for a scene with a shot before it; the scene that opens the
        // video keeps the default.
        if (s.firstShot > 0) scene.confidence = s.confidence;
        list.push_back(std::move(scene));
    }
    return list;
}

// A view for the shared writers that holds pointers into r, so r must outlive it. Empty scene
// evidence is passed as null rather than as a pointer to an empty container.
shotscene::StageResults stageView(const Analysis::Result& r) {
    return shotscene::StageResults{r.videoPath,   r.shots,
                                   r.stageScenes, &r.decisions,
                                   nullptr,       r.sceneEvidence.empty() ? nullptr : &r.sceneEvidence};
}

}  // namespace

const char* version() { return SHOTSCENE_VERSION; }

// On an unknown name `method` is left as it was.
bool methodNamed(const std::string& name, Method& method) {
    const std::optional<shots::Method> named = shots::methodNamed(name);
    if (!named) return false;
    method = *named == shots::Method::Extended ? Method::Extended : Method::Similarity;
    return true;
}

std::string methodChoices() { return shotscene::spokenChoices(shots::methodNames()); }
// Device names are sorted for the message, while method names keep the order methodNames gives
// them.
std::string deviceChoices() {
    return shotscene::spokenChoices(shotscene::alphabetical(device::deviceKindNames()));
}

// The header's devices are the compute layer's, in its order.
static_assert(static_cast<int>(Device::Auto) == static_cast<int>(device::DeviceKind::Auto) &&
              static_cast<int>(Device::Cpu) == static_cast<int>(device::DeviceKind::Cpu) &&
              static_cast<int>(Device::Cuda) == static_cast<int>(device::DeviceKind::Cuda) &&
              static_cast<int>(Device::OpenCL) == static_cast<int>(device::DeviceKind::OpenCL));

// `device` is written only when the name parses. The cast back is sound because of the assertion
// above, which ties the two enums value by value.
bool deviceNamed(const std::string& name, Device& device) {
    device::DeviceKind kind = device::DeviceKind::Cpu;
    if (!device::parseDeviceKind(name, kind)) return false;
    device = static_cast<Device>(kind);
    return true;
}

const char* nameOf(Method method) {
    return shotscene::methodName(method == Method::Extended ? shots::Method::Extended
                                                            : shots::Method::Similarity);
}

// The result is held as const and shared, so it does not change once an Analysis exists. The
// accessors below that return references point into it, and those references last only while
// something still holds the result.
Analysis::Analysis(std::shared_ptr<const Result> result) : result_(std::move(result)) {}
Method Analysis::method() const { return result_->method; }
const VideoFacts& Analysis::video() const { return result_->video; }
const std::vector<Shot>& Analysis::shots() const { return result_->shotList; }
const std::vector<Scene>& Analysis::scenes() const { return result_->sceneList; }
const std::vector<std::string>& Analysis::warnings() const { return result_->warnings; }

// Worked out afresh from the kept stage records on every call, so a caller that needs the rows
// repeatedly should keep the returned vector.
std::vector<FrameStatistics> Analysis::frames() const {
    std::vector<FrameStatistics> rows;
    for (const shotscene::FrameStats& s : shotscene::frameStats(stageView(*result_))) {
        FrameStatistics row;
        row.frame = s.frame;
        row.seconds = seconds(s.time);
        row.similarity = s.combined;
        row.movingAverage = s.movingAverage;
        row.cut = s.cut;
        row.cutReason = s.cutReason;
        row.gradual = s.gradual;
        row.gradualReason = s.gradualReason;
        row.gradualScore = s.gradualScore;
        row.gradualFirst = s.gradualFirst;
        row.gradualLast = s.gradualLast;
        row.monotonic = s.monotonic;
        row.sliceLine = s.sliceLine;
        row.endSimilarity = s.endSimilarity;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string Analysis::json() const { return shotscene::analysisJson(stageView(*result_)); }

const char* statisticsColumns() { return shotscene::kStatsColumns; }

// Built from the shot run and the recorded decisions together, in the order frameDecisions yields
// its frames.
std::vector<Decision> Analysis::decisions() const {
    std::vector<Decision> list;
    for (const auto& [frame, d] : shotscene::frameDecisions(result_->shots, result_->decisions))
        list.push_back({frame, d.cut, d.cutReason, d.gradual, d.gradualReason});
    return list;
}

// Checks the file, translates the settings, runs the stages with their console output discarded,
// then builds the lists and plain records from what they return. Failures leave as Error
// exceptions, so an Analysis that is returned comes from a run whose status was kShotsFound.
Analysis analyse(const std::string& videoPath, const Settings& settings, const Callbacks& callbacks) {
    const std::string fileProblem = video::fileProblem(videoPath);
    if (!fileProblem.empty()) throw Error(fileFailure(videoPath), "\"" + videoPath + "\" " + fileProblem);
    shotscene::AnalysisSettings stageSettings;
    stageSettings.videoPath = videoPath;
    stageSettings.method =
        settings.method == Method::Extended ? shots::Method::Extended : shots::Method::Similarity;
    // An explicit scene method wins; otherwise the shot method decides. With Similarity and no
    // scene method set, value_or gives Voting, the comparison with Sequential fails, and the stage
    // gets Voting. Extended gives Sequential in the same way.
    stageSettings.sceneMethod =
        settings.sceneMethod.value_or(settings.method == Method::Extended
                                          ? SceneMethod::Sequential
                                          : SceneMethod::Voting) == SceneMethod::Sequential
            ? scenes::SceneMethod::Sequential
            : scenes::SceneMethod::Voting;
    stageSettings.device = static_cast<device::DeviceKind>(settings.device);
    stageSettings.threads = settings.threads;
    // Analysis::frames(), json() and decisions() all read these records later, so they are asked
    // for on every run.
    stageSettings.recordDecisions = true;
    // Declared before the stream that points to it, so that it is destroyed after it.
    NullBuffer discard;
    std::ostream console(&discard);
    CallbacksProgress progress(callbacks);
    shotscene::AnalysisHooks hooks{console, progress, {}, {}};
    // Both hooks capture `progress` by reference, which holds because it outlives the analyseVideo
    // call below. They let a cancel request take effect at the opening of the video and between
    // the stages.
    hooks.onOpened = [&progress](const video::VideoInfo&) { progress.throwIfCancelled(); };
    hooks.afterShots = [&progress](const shots::ShotRun&) {
        progress.throwIfCancelled();
        return true;
    };
    shotscene::AnalysisRun run = cancellable([&] { return shotscene::analyseVideo(stageSettings, hooks); });
    // Catches a request that came after the last check inside the run. Standing before the status
    // tests, it also makes cancelling take precedence over the errors below.
    cancellable([&] { progress.throwIfCancelled(); });

    if (run.shots.status == shots::kNoDevice)
        throw Error(Error::Kind::NoDevice, shotscene::missingDeviceProblem(stageSettings.device));
    // Any other status without shots is reported as NotAVideo, with the run's own message as the
    // text.
    if (run.shots.status != shots::kShotsFound) throw Error(Error::Kind::NotAVideo, run.shots.error);

    // Messages name the lists as they would be next to the video.
    const std::string base = shotscene::outputBase(videoPath, "");
    // Must come before the moves below, since both calls read run.shots and run.scenes. Entry 0
    // belongs to the shot stage and entry 1 to the scene stage; the warnings rely on that order.
    const shotscene::StageLists stages[] = {shotscene::shotLists(videoPath, run.shots, base),
                                            shotscene::sceneLists(run.scenes.scenes, run.shots.timing, base)};
    auto result = std::make_shared<Analysis::Result>();
    result->videoPath = videoPath;
    result->method = settings.method;
    // Warnings are ordered as shot lists, then the run itself, then scene lists. The run's
    // warnings are copied here because run.shots is moved away further down.
    if (!stages[0].warning.empty()) result->warnings.push_back(stages[0].warning);
    result->warnings.insert(result->warnings.end(), run.shots.warnings.begin(), run.shots.warnings.end());
    if (!stages[1].warning.empty()) result->warnings.push_back(stages[1].warning);
    for (const shotscene::StageLists& stage : stages)
        for (const shotscene::ListText& list : stage.lists)
            if (list.text) result->lists.emplace_back(list.list, *list.text);
    // From here on the stage records live in `result`, and the conversions below read them there,
    // not in the moved-from `run`.
    result->shots = std::move(run.shots);
    result->stageScenes = std::move(run.scenes.scenes);
    result->sceneMethod = stageSettings.sceneMethod;
    result->sceneEvidence = std::move(run.scenes.evidence);
    result->decisions = std::move(run.decisions);
    result->video = videoFacts(videoPath, result->shots);
    result->shotList = shotList(result->shots);
    result->sceneList = sceneList(result->shots, result->stageScenes);
    // The pointer becomes one to const here, so every field must be filled in before this line.
    return Analysis(std::move(result));
}

}  // namespace libshotscene
