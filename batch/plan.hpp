#pragma once
#include <string>
#include <vector>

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
// "a/x.mp4" and "/data/b/x.mp4" go to DIR/a and DIR/data/b).
std::vector<Job> planJobs(const std::vector<std::string>& videos, const std::string& outputDir,
                          bool mirror);

// One message for every two videos that would write the same files, naming
// both; empty when there are none.
std::vector<std::string> findCollisions(const std::vector<Job>& jobs);

// The record of a video's last run, beside its outputs.
std::string recordPath(const Job& job);

}  // namespace batch
