#pragma once
#include <string>
#include <vector>

#include "batch/outputs.hpp"

namespace batch {

// One video of a batch and where its files go.
struct Job {
    std::string video;       // the path as given
    std::string outputDir;   // shotscene -o for it; empty: next to the video
    std::string outputBase;  // the prefix of every file its run writes
};

// Where each video's files go: next to it, into `outputDir`, or with
// `mirror` into the video's own folder below `outputDir` (a relative folder
// inside the current one as it stands, any other by its absolute path, so
// "a/x.mp4" and "/data/b/x.mp4" go to DIR/a and DIR/data/b). The names
// move into the jobs: an archive's paths are held once.
std::vector<Job> planJobs(std::vector<std::string> videos, const std::string& outputDir, bool mirror);

// Two videos that would write the same files: by their output base, or by
// a folder that shotscene's options name for the pictures or clips of every
// video (where two videos of the same file name meet).
struct Collision {
    std::size_t first = 0, second = 0;  // indices into the jobs
    std::string message;                // names both and how to keep them apart
};
std::vector<Collision> findCollisions(const std::vector<Job>& jobs, const OutputChoice& choice);

// Videos of the batch that are also a file another video's run writes or
// keeps (an output, its record, run log or lock): by name, through a
// symbolic link, or as the same file (inode). `first` is the writer,
// `second` the video that would be overwritten or deleted.
std::vector<Collision> findInputsOverwritten(const std::vector<Job>& jobs, const OutputChoice& choice);

// The record of a video's last run, beside its outputs.
std::string recordPath(const Job& job);
// The standard error of a video's last run, beside its record (none when
// the run said nothing).
std::string runLogPath(const Job& job);
// The lock a batch holds on a video's output base while the video runs.
std::string lockPath(const Job& job);

}  // namespace batch
