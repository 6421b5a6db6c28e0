#pragma once
#include <optional>
#include <string>
#include <vector>

#include "batch/plan.hpp"

namespace batch {

// What a video's run came to: one row of the summary.
struct Outcome {
    std::string status;   // see the kStatus constants
    int exitStatus = -1;  // as the shell gives it; -1: never ran
    long long frames = -1, shots = -1, scenes = -1;  // -1: unknown
    double seconds = 0;
    std::string message;
};

inline constexpr const char kOk[] = "ok";
inline constexpr const char kSkipped[] = "skipped";  // complete from an earlier run
inline constexpr const char kFailed[] = "failed";
inline constexpr const char kCrashed[] = "crashed";
inline constexpr const char kTimeout[] = "timeout";
inline constexpr const char kInterrupted[] = "interrupted";
inline constexpr const char kNotRun[] = "not run";
inline constexpr const char kIncomplete[] = "incomplete";  // outputs changed since its run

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
    FileStamp video;
    std::vector<std::string> options;
    std::string tool;
    Outcome outcome;
    std::vector<FileStamp> outputs;  // by file name, in the record's folder
};

bool writeRecord(const std::string& path, const Record& record, std::string& error);
std::optional<Record> readRecord(const std::string& path);

// Why a record does not stand for a complete run of this video with these
// options and this program ("" when it does): another video or options, a
// failed run, or an output missing or changed since.
std::string whyNotComplete(const Record& record, const std::string& outputBase, const FileStamp& video,
                           const std::vector<std::string>& options, const std::string& tool);

// The files (by name) a run with this output base wrote since `sinceNs`: those named
// base + "_..." in its folder, modified since, the record left out, and
// those that belong to a longer base of `otherBases` (video "a" beside
// video "a_b") left to that one.
std::vector<FileStamp> filesWritten(const std::string& outputBase, long long sinceNs,
                                    const std::vector<std::string>& otherBases);

// Frames, shots and scenes from a run's shot and scene lists; false when
// they cannot be read.
bool countResults(const std::string& outputBase, Outcome& outcome);

}  // namespace batch
