#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "batch/plan.hpp"

namespace batch {

// Paths end to end in one string, each closed by a NUL (which no path
// holds): the summary keeps a few for every video of an archive.
class PathList {
public:
    PathList() = default;
    PathList(std::initializer_list<std::string> paths) {
        for (const std::string& path : paths) push_back(path);
    }
    void push_back(const std::string& path) {
        text_ += path;
        text_ += '\0';
    }
    bool empty() const { return text_.empty(); }
    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (std::size_t start = 0; start < text_.size(); start = text_.find('\0', start) + 1)
            all.emplace_back(text_.c_str() + start);
        return all;
    }

private:
    std::string text_;
};

// What a video's run came to: one row of the summary.
struct Outcome {
    std::string status;   // see the kStatus constants
    int exitStatus = -1;  // as the shell gives it; -1: never ran
    long long frames = -1, shots = -1, scenes = -1;  // -1: unknown
    double seconds = 0;
    std::string message;
    // Of the video: its duration and frame rate as its container gives them
    // (-1: unknown), its size, and the files its run wrote as its record
    // names them (outputPath gives each one's path): an archive's summary
    // holds a few for every video, mostly short names.
    double duration = -1, fps = -1;
    long long size = -1;
    PathList outputs;
};

inline constexpr const char kOk[] = "ok";
inline constexpr const char kSkipped[] = "skipped";  // complete from an earlier run
inline constexpr const char kFailed[] = "failed";
inline constexpr const char kCrashed[] = "crashed";
inline constexpr const char kTimeout[] = "timeout";
inline constexpr const char kInterrupted[] = "interrupted";
inline constexpr const char kNotRun[] = "not run";
inline constexpr const char kIncomplete[] = "incomplete";  // outputs changed since its run
// A record written as a video starts: found later, the process that ran it
// ended under it (killed, out of memory, the node lost).
inline constexpr const char kRunning[] = "running";
inline constexpr const char kTaskEnded[] = "task ended";    // a record left "running"
inline constexpr const char kCancelled[] = "cancelled";     // its Slurm task was cancelled
inline constexpr const char kTimeLimit[] = "time limit";    // its Slurm task reached its time limit
inline constexpr const char kQuarantined[] = "quarantined"; // ended its task every time, left out
inline constexpr const char kCollision[] = "collision";     // would write another video's files
inline constexpr const char kBusy[] = "running elsewhere";  // another batch holds its lock now

// True for the ends of a run that ended its task with it: counted towards
// the tries after which a video is quarantined.
bool endedItsTask(const std::string& status);

bool succeeded(const Outcome& outcome);

// A file as it was when recorded: its size and modification time.
struct FileStamp {
    std::string path;
    long long size = -1;
    long long mtimeNs = -1;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a file now; size -1 when it does not exist.
FileStamp stampOf(const std::string& path);

// The record a run leaves beside its outputs: which video (its stamp), with
// which options and program, what came of it and which files it wrote.
struct Record {
    FileStamp video;          // its path made absolute, its stamp as its run began
    std::string fingerprint;  // of its bytes as its run began (see fingerprintOf); "": not taken
    std::vector<std::string> options;
    std::string tool;
    Outcome outcome;
    // Files in the record's folder by file name, others by absolute path.
    std::vector<FileStamp> outputs;
    int tries = 0;    // starts that ended their task with them (see endedItsTask)
    std::string job;  // the Slurm job and attempt that wrote it; "" outside Slurm
};

bool writeRecord(const std::string& path, const Record& record, std::string& error);
// The record a run begins with ("running"): put straight at its name when
// the video has none there (a first run: no temporary file to make and
// rename, a video's records halved), else replacing the one there as
// writeRecord does. A batch killed while it writes leaves at worst a short
// file, which reads as no record: the video runs again.
bool writeFirstRecord(const std::string& path, const Record& record, std::string& error);
std::optional<Record> readRecord(const std::string& path);

// The path a record names a video by: absolute and lexically normal, so
// that a record found again is known to be of this video and not of another
// of the same name, size and time.
std::string recordedVideoPath(const std::string& video);

// Why a record does not stand for a complete run of this video with these
// options and this program ("" when it does): another video (by path or
// stamp) or options, a failed run, or an output missing or changed since.
std::string whyNotComplete(const Record& record, const std::string& outputBase, const FileStamp& video,
                           const std::vector<std::string>& options, const std::string& tool);

// Of the files a run was asked to write (see expectedOutputs), those that
// exist and were modified since `sinceNs`, as a record keeps them: by file
// name when they are in the folder of `outputBase`, else by absolute path.
std::vector<FileStamp> filesWritten(const std::vector<std::string>& expected, const std::string& outputBase,
                                    long long sinceNs);

// The outputs of a record that lie where a run with these options writes
// (a file name in the folder of its output base, or a file in the folder of
// its stills or clips, or its --stats=FILE): a damaged or foreign record's
// "../../etc/passwd" is never taken for an output.
std::vector<FileStamp> outputsInPlace(const Record& record, const std::vector<std::string>& options);

// The path of a recorded output.
std::string outputPath(const FileStamp& output, const std::string& outputBase);

// Frames, shots and scenes from a run's shot and scene lists; false when
// they cannot be read. The lists' text is kept in `shotList` and
// `sceneList` when given.
bool countResults(const std::string& outputBase, Outcome& outcome, std::string* shotList = nullptr,
                  std::string* sceneList = nullptr);

// The text of a file; "" when it cannot be read.
std::string readText(const std::string& path, bool& ok);

}  // namespace batch
