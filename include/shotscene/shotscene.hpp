#pragma once
// libshotscene: the shots and scenes of a video, and the files of an
// analysis. Two calls: analyse() reads a video and keeps what it found in
// memory; write() writes the files of an analysis, staged in a private
// folder and moved into place together once every one is complete.
//
//     libshotscene::Analysis analysis = libshotscene::analyse("clip.mp4");
//     for (const libshotscene::Shot& shot : analysis.shots()) ...
//     libshotscene::write(analysis, {.folder = "out", .outputs = {libshotscene::Output::Json}});
//
// Frames are numbered from 1. Every failure is an Error, whose message is
// the one the shotscene command line prints.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace libshotscene {

// The library's version, "major.minor.patch".
const char* version();

// How boundaries are found: cuts and verified gradual transitions from
// frame-to-frame similarity, or that plus the extended evidence (quick
// cuts, wipes, long fades, no cuts on camera flashes).
enum class Method { Similarity, Extended };
enum class Device { Auto, Cpu, Cuda, OpenCL };
// How shots are grouped into scenes: the voting over trial windows, or the
// least-cost cut of the shot sequence into contiguous scenes.
enum class SceneMethod { Voting, Sequential };

// The names the command line's --method and --device take: "similarity",
// "extended"; "auto", "cpu", "cuda", "opencl". False for any other.
bool methodNamed(const std::string& name, Method& method);
bool deviceNamed(const std::string& name, Device& device);
const char* nameOf(Method method);
// The names as the messages list them: "similarity or extended",
// "auto, cpu, cuda or opencl".
std::string methodChoices();
std::string deviceChoices();

struct Settings {
    Method method = Method::Similarity;
    Device device = Device::Cpu;
    int threads = 0;  // 0: every core the process may use
    // None: sequential with the extended method, voting otherwise (as the
    // command line's --scene-method).
    std::optional<SceneMethod> sceneMethod = std::nullopt;
};

// Where a call has got to: a stage ("shots", "keyframes", "stills", ...)
// and its units done of its total (0: not known). Told with done 0 when the
// stage starts, after every unit, and once more with `ended` when it is over
// (done then being all there was, whatever the total said). Told from the
// call's worker threads too, one at a time.
struct ProgressReport {
    std::string stage;
    long long done = 0;
    long long total = 0;
    bool ended = false;
};
using ProgressCallback = std::function<void(const ProgressReport& report)>;
// Asked while a call runs; true stops it with an Error of kind Cancelled.
using CancelCallback = std::function<bool()>;

struct Callbacks {
    ProgressCallback progress;
    CancelCallback cancelled;
};

class Error : public std::runtime_error {
public:
    enum class Kind {
        MissingFile,    // the video is not there
        Folder,         // the video's path is a folder
        Unreadable,     // no permission to read the video
        NotAVideo,      // no video stream, or no frame decoded
        NoDevice,       // the compute device asked for is missing
        Output,         // a file could not be written (nothing was replaced)
        MissingFolder,  // an output folder could not be made
        Cancelled,      // the cancel callback said to stop
    };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// What the reader reports of the video, and what the pass found of it.
struct VideoFacts {
    std::string path;
    int frameCount = 0;  // frames the stream delivered
    int width = 0;
    int height = 0;
    // The frame rate as the exact fraction the stream gives (0/0: unknown or
    // unusable) and as the shortest decimal of the rate the reader reports
    // (0: unusable).
    int rateNum = 0;
    int rateDen = 0;
    double frameRate = 0.0;
    // "constant", "timestamps" (the frames' own times, on variable-rate
    // video) or "" (no usable rate: no times).
    std::string timing;
    int sampleAspectNum = 1;  // shape of one stored pixel
    int sampleAspectDen = 1;
    int displayTurn = 0;  // degrees players turn the picture (0 or 180)
    long long undecodableFrames = 0;
};

// How a shot begins.
enum class ShotStart { VideoStart, Cut, Gradual };

// A shot or a scene: frames first..last. Times are in seconds, cut to the
// microsecond as the files write them, the span ending where the frame
// after its last begins; empty without a usable rate.
struct Transition {
    int first = 0;
    int last = 0;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
};

struct Shot {
    int first = 0;
    int last = 0;
    std::array<int, 3> keyframes{};
    ShotStart begins = ShotStart::VideoStart;
    std::optional<Transition> transition;  // the gradual transition it begins with
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
};

struct Scene {
    int first = 0;
    int last = 0;
    int firstShot = 0;  // from 1
    int lastShot = 0;
    std::vector<int> keyframes;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    // How sure its start is (none for the first scene): with voting the
    // share of trials in which its first shot started a group, with
    // sequential grouping how much worse the best grouping without this
    // start is, in scene costs.
    std::optional<double> confidence;
};

// One frame's statistics, as the columns of the statistics file: its
// similarity to the next frame, the moving average where it is measured,
// and what was decided there and why ("" where nothing was).
struct FrameStatistics {
    int frame = 0;
    std::optional<double> seconds;
    std::optional<double> similarity;
    std::optional<double> movingAverage;
    std::string cut, cutReason, gradual, gradualReason;
    std::optional<double> gradualScore;
    int gradualFirst = 0;  // the candidate's verified span; 0 without one
    int gradualLast = 0;
    std::optional<double> monotonic;
    std::string sliceLine;  // "found", "not found" or ""
    std::optional<double> endSimilarity;
};

// The names of FrameStatistics' fields as the statistics file's header row
// gives them, comma-separated.
const char* statisticsColumns();

// A frame where the shot stage decided something.
struct Decision {
    int frame = 0;
    std::string cut, cutReason, gradual, gradualReason;
};

// What analyse() found. Cheap to copy: the copies share one result.
class Analysis {
public:
    struct Result;  // the stages' own records, for write()
    explicit Analysis(std::shared_ptr<const Result> result);

    Method method() const;
    const VideoFacts& video() const;
    const std::vector<Shot>& shots() const;
    const std::vector<Scene>& scenes() const;
    // The stages' warnings (a subtitle file left out, frames not decoded).
    const std::vector<std::string>& warnings() const;
    // Made on each call, one row per frame.
    std::vector<FrameStatistics> frames() const;
    std::vector<Decision> decisions() const;
    // The document of the JSON output.
    std::string json() const;

    const Result& result() const { return *result_; }

private:
    std::shared_ptr<const Result> result_;
};

// Reads the video once (and its keyframes again where needed). Throws Error.
Analysis analyse(const std::string& videoPath, const Settings& settings = {},
                 const Callbacks& callbacks = {});

// The files write() can make beside the four lists (shot list, shot
// subtitles, scene list, scene subtitles), which it always writes. Stats
// also writes the scene evidence per shot (VIDEO_scene_stats.csv, beside the
// lists) when the analysis grouped its scenes sequentially. Outputs added
// after these have values after Clips, reached by name (outputNamed).
enum class Output { Stats, Json, Csv, Report, Edl, Otio, Stills, Clips };

// The outputs by the names Python's write() takes them: "stats", "json",
// "csv", "report", "edl", "otio", "stills", "clips", then any added later;
// every one, in that order. outputNamed is false for any other name.
const char* nameOf(Output output);
bool outputNamed(const std::string& name, Output& output);
std::vector<Output> everyOutput();

struct StillSettings {
    bool ofScenes = false;       // the scenes' keyframes instead of the shots'
    std::string format = "jpg";  // "jpg", "png" or "webp"
    int width = 0;               // 0: the video's display width
    std::string folder;          // "": beside the other files
};

struct ClipSettings {
    bool ofScenes = false;    // one clip per scene instead of per shot
    bool streamCopy = false;  // no re-encoding; cuts fall on key frames
    std::string folder;       // "": beside the other files
};

// A plan of outputs: which files, and where. Names are those of the
// command line: FOLDER/VIDEO_shots.txt and so on.
struct OutputPlan {
    std::string folder;  // "": beside the video; made when missing
    std::set<Output> outputs;
    std::string statsPath;  // "": beside the other files
    StillSettings stills;
    ClipSettings clips;
    int threads = 0;  // for stills and clips; 0: every core the process may use
};

struct Written {
    std::vector<std::string> files;  // the single files, by final path
    std::size_t stills = 0;
    std::size_t clips = 0;
    std::vector<std::string> warnings;  // e.g. a timeline left out without a frame rate
};

// Writes the plan's files, all moved into place together once every one is
// complete: on an Error nothing earlier is replaced.
Written write(const Analysis& analysis, const OutputPlan& plan, const Callbacks& callbacks = {});

// What a video's container says of it before any frame is decoded, for a
// caller that plans its work by the videos' durations: the frame count and
// rate the reader reports (0 where it does not say). Throws Error when the
// reader cannot open the file as a video.
struct VideoHeader {
    double frameCount = 0;
    double frameRate = 0;
};
VideoHeader readVideoHeader(const std::string& videoPath);

// The shotscene program: its options, console lines, progress bar and exit
// status (0 done, 1 failed, 255 a wrong command line). Its main() is this
// one call.
int runCommandLine(int argc, char** argv);

}  // namespace libshotscene
